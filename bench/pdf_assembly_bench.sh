#!/usr/bin/env bash
# The native PDF assembly beside mutool merge, qpdf --empty --pages and
# pdfunite on a corpus it makes itself (cached in the data folder): 20 PDFs of
# 100 pages, 14 of text and vector strokes from Ghostscript's pdfwrite (two
# rewritten with object streams, one with its page attributes on the page-tree
# node) and 6 of one JPEG scan per page wrapped with img2pdf. Wall time in one
# hyperfine run, peak RSS from GNU time, qpdf --check of each output, and the
# size of page 2 of one scan PDF beside what qpdf writes for it.
# In the same run, the whole export job (run_export with 300 of the 2,000 pages
# turned, as the assembly run turns them; again without a page list, which
# parses every source twice), and the job's page-by-page road beside
# qpdf --split-pages with each page file's size beside qpdf's.
# Usage: bench/pdf_assembly_bench.sh [data folder]  (default: build/bench/pdf-assembly-data)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/pdf-assembly-data}
RUNS=${RUNS:-3}
build_bench_targets vorlane_pdf_assembly_bench vorlane_export_job_bench
BENCH=$BUILD/bench/vorlane_pdf_assembly_bench
JOB=$BUILD/bench/vorlane_export_job_bench
mkdir -p "$DATA"

# 100 pages of text in two Type 1 faces and vector strokes; Letter and A4 alternate.
text_ps() {
  local seed=$1
  echo "%!PS"
  for ((p = 0; p < 100; p++)); do
    if ((p % 2)); then echo "<< /PageSize [595 842] >> setpagedevice"; else echo "<< /PageSize [612 792] >> setpagedevice"; fi
    echo "/Times-Roman findfont 7 scalefont setfont"
    for ((l = 0; l < 80; l++)); do
      echo "40 $((770 - l * 9)) moveto (Document $seed page $((p + 1)) line $((l + 1)): the quick brown fox jumps over the lazy dog $((seed * 7919 + p * 104729 + l))) show"
    done
    echo "/Helvetica-Bold findfont 14 scalefont setfont 40 40 moveto (Page $((p + 1)) of 100) show"
    echo "0.5 setlinewidth"
    for ((k = 0; k < 12; k++)); do echo "$((40 + k * 40)) 60 moveto $((60 + k * 35)) $((120 + (p * k) % 500)) lineto stroke"; done
    echo "showpage"
  done
}

# A page of small random colour rectangles: detail that a scan's JPEG cannot squeeze much.
scan_ps() {
  cat <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
/r { rand 1000 mod 1000 div } def
1 1 100 {
  pop
  1 1 5500 { pop r r r setrgbcolor rand 612 mod rand 792 mod rand 9 mod 2 add rand 9 mod 2 add rectfill } for
  showpage
} for
PS
}

for ((i = 1; i <= 14; i++)); do
  f=$DATA/text-$i.pdf
  [[ -f $f ]] && continue
  text_ps "$i" >"$DATA/text-$i.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$f.tmp" "$DATA/text-$i.ps"
  case $i in
    2 | 3) qpdf --object-streams=generate "$f.tmp" "$f" && rm -f "$f.tmp" ;;
    4) "$BENCH" inherit "$f.tmp" "$f" && rm -f "$f.tmp" ;;
    *) mv "$f.tmp" "$f" ;;
  esac
  rm -f "$DATA/text-$i.ps"
done
if [[ ! -f $DATA/scan-6.pdf ]]; then
  mkdir -p "$DATA/jpeg"
  scan_ps >"$DATA/scan.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -dJPEGQ=80 -r150 -g1275x1650 -o "$DATA/jpeg/page-%03d.jpg" "$DATA/scan.ps"
  mapfile -t jpegs < <(ls "$DATA/jpeg"/page-*.jpg)
  for ((i = 1; i <= 6; i++)); do
    # Each scan PDF starts at another page, so no two are the same file.
    order=("${jpegs[@]:$((i * 13))}" "${jpegs[@]:0:$((i * 13))}")
    img2pdf -o "$DATA/scan-$i.pdf" "${order[@]}"
  done
  rm -rf "$DATA/jpeg" "$DATA/scan.ps"
fi

SOURCES=()
for ((i = 1; i <= 14; i++)); do SOURCES+=("$DATA/text-$i.pdf"); done
for ((i = 1; i <= 6; i++)); do SOURCES+=("$DATA/scan-$i.pdf"); done
echo "corpus: ${#SOURCES[@]} PDFs, $(du -cb "${SOURCES[@]}" | tail -1 | cut -f1) bytes;" \
  "text $(stat -c %s "$DATA/text-1.pdf") bytes, scan $(stat -c %s "$DATA/scan-1.pdf") bytes"

OUT=$DATA/out
mkdir -p "$OUT"
hyperfine --runs "$RUNS" --export-markdown "$DATA/result.md" \
  --prepare "rm -f '$OUT'/*.pdf" \
  -n vorlane "'$BENCH' all '$OUT/vorlane.pdf' ${SOURCES[*]}" \
  -n "run_export" "'$JOB' single '$OUT' ${SOURCES[*]}" \
  -n "run_export, pages listed unturned" "'$JOB' listed '$OUT' ${SOURCES[*]}" \
  -n "run_export, no page list" "'$JOB' all '$OUT' ${SOURCES[*]}" \
  -n "mutool merge" "mutool merge -o '$OUT/mutool.pdf' ${SOURCES[*]}" \
  -n "qpdf --pages" "qpdf --empty --pages ${SOURCES[*]} -- '$OUT/qpdf.pdf'" \
  -n pdfunite "pdfunite ${SOURCES[*]} '$OUT/pdfunite.pdf'"

peak_rss() {
  rm -f "$OUT"/*.pdf
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
echo "peak RSS (kB): vorlane $(peak_rss "$BENCH" all "$OUT/vorlane.pdf" "${SOURCES[@]}")," \
  "run_export $(peak_rss "$JOB" single "$OUT" "${SOURCES[@]}")," \
  "run_export without a page list $(peak_rss "$JOB" all "$OUT" "${SOURCES[@]}")," \
  "mutool merge $(peak_rss mutool merge -o "$OUT/mutool.pdf" "${SOURCES[@]}")," \
  "qpdf $(peak_rss qpdf --empty --pages "${SOURCES[@]}" -- "$OUT/qpdf.pdf")," \
  "pdfunite $(peak_rss pdfunite "${SOURCES[@]}" "$OUT/pdfunite.pdf")"

rm -f "$OUT"/*.pdf
"$BENCH" all "$OUT/vorlane.pdf" "${SOURCES[@]}" >/dev/null
echo "vorlane output: $(stat -c %s "$OUT/vorlane.pdf") bytes, $(pdfinfo "$OUT/vorlane.pdf" | sed -n 's/^Pages: *//p') pages"
qpdf --check "$OUT/vorlane.pdf" | tail -1

"$BENCH" page "$OUT/page2.pdf" "$DATA/scan-1.pdf" 1 >/dev/null
qpdf "$DATA/scan-1.pdf" --pages . 2 -- "$OUT/page2-qpdf.pdf"
echo "page 2 of a scan PDF: vorlane $(stat -c %s "$OUT/page2.pdf") bytes, qpdf $(stat -c %s "$OUT/page2-qpdf.pdf") bytes"
qpdf --check "$OUT/page2.pdf" | tail -1
rm -f "$OUT"/*.pdf

"$JOB" single "$OUT" "${SOURCES[@]}"
echo "run_export output: $(stat -c %s "$OUT/job.pdf") bytes, $(pdfinfo "$OUT/job.pdf" | sed -n 's/^Pages: *//p') pages"
qpdf --check "$OUT/job.pdf" | tail -1
rm -f "$OUT"/*.pdf

# Page by page: one run each, 2,000 files.
SPLIT=$DATA/split
SPLIT_QPDF=$DATA/split-qpdf.sh
{
  echo 'i=0; for f in "$@"; do i=$((i + 1)); qpdf --split-pages "$f" "'"$SPLIT"'/qpdf/$(printf %02d $i)-%d.pdf"; done'
} >"$SPLIT_QPDF"
rm -rf "$SPLIT" && mkdir -p "$SPLIT/vorlane" "$SPLIT/qpdf"
hyperfine --runs 1 --export-markdown "$DATA/split.md" \
  --prepare "rm -rf '$SPLIT'/vorlane/* '$SPLIT'/qpdf/*" \
  -n "run_export page by page" "'$JOB' separate '$SPLIT/vorlane' ${SOURCES[*]}" \
  -n "qpdf --split-pages" "bash '$SPLIT_QPDF' ${SOURCES[*]}"
rm -rf "$SPLIT"/vorlane/* "$SPLIT"/qpdf/*
"$JOB" separate "$SPLIT/vorlane" "${SOURCES[@]}" >/dev/null
bash "$SPLIT_QPDF" "${SOURCES[@]}"
paste <(ls "$SPLIT/vorlane" | sort | xargs -I{} stat -c %s "$SPLIT/vorlane/{}") \
  <(ls "$SPLIT/qpdf" | sort -t- -k1,1n -k2,2n | xargs -I{} stat -c %s "$SPLIT/qpdf/{}") |
  awk '{ o += $1; q += $2; r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
       END { printf "page files: %d; vorlane %d bytes, qpdf --split-pages %d bytes (%.3f x); per page %.3f to %.3f x\n", NR, o, q, o / q, lo, hi }'
rm -rf "$SPLIT" "$SPLIT_QPDF"
