#!/usr/bin/env bash
# The native core's heavy roads beside the Debian tool that does the same work,
# on inputs this script makes (cached in the data folder), each pair in one
# hyperfine run, then one table of means and ratios (ours / peer):
#   run_export "single-pdf" of 20 PDFs (1,900 pages, about 385 MB of pictures)
#     beside mutool merge, and beside cat of the inputs into one file (the
#     floor of reading them and writing as much): the whole program, and
#     run_export's own time (which the program reports; it also counts the
#     pages first and sets up a history);
#   run_export "separate-pdfs" of a 2,000-page text PDF beside
#     qpdf --split-pages, and the same road at 100, 1,000 and 2,000 pages;
#   get_sources_metadata of a 10,000-page PDF beside pdfinfo -f 1 -l 99999 and
#     qpdf --show-npages;
#   decode_image_to_jpeg of two 12 MP HEICs, cold: one stored as a phone stores
#     a photo (a grid of 512 x 512 HEVC tiles, 4:2:0), one single image made by
#     heif-enc -q 60 from a camera-sized JPEG; decoding and encoding, and with
#     the reply as the JSON number list it answers; and its vorlane://source/{id}
#     rendition, beside heif-convert -q 95; then the peak memory of ours and of
#     heif-convert, and how far the rendition is from heif-convert's JPEG and
#     from a 4:4:4 JPEG of libheif's RGB;
#   the PDF writer copying a 283 MB PDF beside cat: its own writing time (which
#   the program reports) and the whole program, parse included.
# Then, on corpora of their own in the same data folder:
#   the PDF assembly alone and run_export (pages turned, listed unturned, and
#     without a page list, which parses every source twice) over 20 PDFs of 100
#     pages (14 of text and vector strokes from Ghostscript's pdfwrite, two with
#     object streams, one with its page attributes on the page-tree node; 6 of
#     one JPEG scan a page wrapped with img2pdf) beside mutool merge,
#     qpdf --empty --pages and pdfunite, with each one's peak RSS, qpdf --check
#     of the outputs and page 2 of a scan PDF's size beside qpdf's; run_export
#     page by page beside qpdf --split-pages, with the page files' sizes;
#   get_sources_metadata one run a file over 256 PDFs of 100 pages (half with
#     object streams), and in the one call the interface makes, and on a PDF of
#     about 480 MB of JPEG and JPEG 2000 pictures, beside qpdf --show-npages
#     and pdfinfo, with peak RSS (the 10,000-page PDF's too);
#   the PDF writer's peak RSS at 283 MB of streams and at twice as much.
# Peak RSS is peak_rss's (bench/lib.sh) throughout.
# Usage: bench/native_speed_bench.sh [data folder]  (default: build/bench/native-speed-data); RUNS=n (default 3);
# NATIVE_BENCH_ONLY=heic runs the HEIC rows alone.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/native-speed-data}
RUNS=${RUNS:-3}
build_bench_targets vorlane_export_job_bench vorlane_pdf_metadata_bench vorlane_pdf_writer_bench \
  vorlane_native_speed_bench vorlane_pdf_assembly_bench
BIN=$(realpath "$BUILD/bench")
mkdir -p "$DATA/out"
OUT=$(realpath "$DATA/out")
DATA=$(realpath "$DATA")

ONLY=${NATIVE_BENCH_ONLY:-}
if [[ -n $ONLY && $ONLY != heic ]]; then
  echo "NATIVE_BENCH_ONLY: heic or nothing" >&2
  exit 2
fi

# One hyperfine run per row; its JSON goes to $DATA/<row>.json.
row() {
  local name=$1
  shift
  hyperfine --runs "$RUNS" --warmup 1 --style none --export-json "$DATA/$name.json" \
    --prepare "rm -rf '$OUT' && mkdir -p '$OUT'" "$@" >/dev/null
}
job() { echo "'$BIN/vorlane_export_job_bench' $1 '$OUT' ${*:2}"; }

# The table of means and ratios: the HEIC rows alone, or every row.
summary() {
  python3 - "$DATA" "$1" <<'PY'
import json, statistics, sys
data, only = sys.argv[1], sys.argv[2]
def means(name):
    return {r["command"]: r["mean"] for r in json.load(open(f"{data}/{name}.json"))["results"]}
rows = []
def pair(work, name, ours, peer, goal):
    m = means(name)
    rows.append((work, f"{m[ours]:.3f} s", f"{peer} {m[peer]:.3f} s", f"{m[ours] / m[peer]:.2f}", goal))
def heic_rows(name, what):
    h = means(name)
    peer = h["heif-convert -q 95"]
    for label, key in ((f"decode_image_to_jpeg, 12 MP HEIC, {what}: decode and encode", "command, decode and encode"),
                       ("  the command with its number-list reply", "command with its number-list reply"),
                       ("  the vorlane://source/{id} rendition", "vorlane://source/{id} rendition")):
        rows.append((label, f"{h[key]:.3f} s", f"heif-convert -q 95 {peer:.3f} s", f"{h[key] / peer:.2f}", "<= 0.8"))
    peaks = {}
    for line in open(f"{data}/{name}-peak.txt"):
        who, kib = line.split()
        peaks.setdefault(who, []).append(int(kib) / 1024)
    ours, theirs = statistics.median(peaks["ours"]), statistics.median(peaks["heif-convert"])
    rows.append(("  peak memory of decode and encode (median)", f"{ours:.0f} MiB", f"heif-convert -q 95 {theirs:.0f} MiB",
                 f"{ours / theirs:.2f}", "-"))
if only != "heic":
    s = means("single")
    rows.append(("run_export single-pdf, 20 PDFs, 1,900 pages", f"{s['ours']:.3f} s", f"mutool merge {s['mutool merge']:.3f} s",
                 f"{s['ours'] / s['mutool merge']:.2f}", "kept"))
    rows.append(("  the same beside cat of the inputs", f"{s['ours']:.3f} s", f"cat {s['cat']:.3f} s",
                 f"{s['ours'] / s['cat']:.2f}", "-"))
    alone = [float(v) / 1e6 for v in open(f"{data}/single-alone.txt").read().split()]
    alone = sum(alone) / len(alone)
    rows.append(("  run_export's own time beside cat", f"{alone:.3f} s", f"cat {s['cat']:.3f} s", f"{alone / s['cat']:.2f}", "<= 2"))
    pair("run_export separate-pdfs, 2,000 pages", "separate", "ours", "qpdf --split-pages", "<= 1.0")
    l = means("linear")
    a, b, c = l["100 pages"], l["1,000 pages"], l["2,000 pages"]
    rows.append(("  the same road at 100 / 1,000 / 2,000 pages", f"{a:.2f} / {b:.2f} / {c:.2f} s", "-",
                 f"x10 pages: x{b / a:.1f}, x2: x{c / b:.2f}", "linear"))
    pair("get_sources_metadata, 10,000 pages", "metadata", "ours", "pdfinfo -f 1 -l 99999", "<= 1.0")
    pair("  the same beside qpdf", "metadata", "ours", "qpdf --show-npages", "-")
    pair("  the same beside pdfinfo (page 1's size only)", "metadata", "ours", "pdfinfo", "-")
    w = means("writer")
    alone = [float(v) / 1000 for v in open(f"{data}/writer-alone.txt").read().split()]
    alone = sum(alone) / len(alone)
    rows.append(("the PDF writer alone, 283 MB: writing", f"{alone:.3f} s", f"cat {w['cat']:.3f} s", f"{alone / w['cat']:.2f}", "<= 1.5"))
    rows.append(("  the whole program, parse included", f"{w['ours']:.3f} s", f"cat {w['cat']:.3f} s", f"{w['ours'] / w['cat']:.2f}", "-"))
    pair("PDF assembly alone, 20 mixed PDFs, 2,000 pages", "assembly", "ours", "mutool merge", "-")
    pair("  the same beside qpdf --empty --pages", "assembly", "ours", "qpdf --empty --pages", "-")
    pair("  the same beside pdfunite", "assembly", "ours", "pdfunite", "-")
    for label in ("run_export", "run_export, pages listed unturned", "run_export, no page list"):
        pair(f"  {label}", "assembly", label, "mutool merge", "-")
    pair("  run_export page by page, 2,000 files", "split", "ours", "qpdf --split-pages", "-")
    pair("get_sources_metadata, 256 × 100 pages, a run a file", "many", "ours", "qpdf --show-npages", "-")
    pair("  the same beside pdfinfo", "many", "ours", "pdfinfo", "-")
    pair("  the 256 in one call beside qpdf", "many", "one call", "qpdf --show-npages", "-")
    pair("get_sources_metadata, 480 MB of pictures", "images", "ours", "qpdf --show-npages", "-")
    pair("  the same beside pdfinfo", "images", "ours", "pdfinfo", "-")
heic_rows("heic-single", "single image")
heic_rows("heic", "grid of tiles")
head = ("work", "ours", "peer", "ratio", "goal")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY
}

# The HEIC renditions first: NATIVE_BENCH_ONLY=heic stops after them.
[[ -f $DATA/12mp-grid.heic ]] || "$BIN/vorlane_native_speed_bench" heic "$DATA/12mp-grid.heic" >/dev/null
[[ -f $DATA/12mp-photo.jpg ]] || "$BIN/vorlane_native_speed_bench" photo "$DATA/12mp-photo.jpg" >/dev/null
[[ -f $DATA/12mp-single.heic ]] || heif-enc -q 60 "$DATA/12mp-photo.jpg" -o "$DATA/12mp-single.heic" >/dev/null
echo "HEIC inputs: grid of tiles $(stat -c %s "$DATA/12mp-grid.heic") bytes, single image $(stat -c %s "$DATA/12mp-single.heic")" \
  "bytes (heif-enc -q 60 of a $(stat -c %s "$DATA/12mp-photo.jpg")-byte JPEG); load: $(cut -d' ' -f1-3 /proc/loadavg)"
heic_rows() {
  local name=$1 file=$2
  row "$name" -n "command, decode and encode" "'$BIN/vorlane_native_speed_bench' decode '$file'" \
    -n "command with its number-list reply" "'$BIN/vorlane_native_speed_bench' command '$file'" \
    -n "vorlane://source/{id} rendition" "'$BIN/vorlane_native_speed_bench' rendition '$file'" \
    -n "heif-convert -q 95" "heif-convert -q 95 '$file' '$OUT/heif.jpg'"
  # Peak resident memory (kB) of each run of ours and of heif-convert, one line each.
  for ((r = 0; r < RUNS; r++)); do
    echo "ours $(peak_rss "$BIN/vorlane_native_speed_bench" decode "$file")"
    echo "heif-convert $(peak_rss heif-convert -q 95 "$file" "$OUT/heif.jpg")"
  done >"$DATA/$name-peak.txt"
  echo "HEIC $name: $("$BIN/vorlane_native_speed_bench" compare "$file" "$OUT/heif.jpg")"
}
heic_rows heic-single "$DATA/12mp-single.heic"
heic_rows heic "$DATA/12mp-grid.heic"
if [[ $ONLY == heic ]]; then
  rm -rf "$OUT"
  summary heic
  exit 0
fi


# Inputs.
for ((i = 1; i <= 20; i++)); do
  f=$DATA/pictures-$i.pdf
  [[ -f $f ]] || "$BIN/vorlane_pdf_metadata_bench" make 95 "$f" $((2 * i)) 260
done
for n in 100 1000 2000; do
  [[ -f $DATA/text-$n.pdf ]] || "$BIN/vorlane_pdf_metadata_bench" make "$n" "$DATA/text-$n.pdf" 4
done
[[ -f $DATA/long.pdf ]] || "$BIN/vorlane_pdf_metadata_bench" make 10000 "$DATA/long.pdf" 2
[[ -f $DATA/writer.pdf ]] || "$BIN/vorlane_pdf_writer_bench" generate "$DATA/writer.pdf" 20 $((12 * 1048576)) 10000 3072
[[ -f $DATA/writer-double.pdf ]] || "$BIN/vorlane_pdf_writer_bench" generate "$DATA/writer-double.pdf" 20 $((24 * 1048576)) 10000 6144

# The assembly corpus: 100 pages of text in two Type 1 faces and vector strokes,
# Letter and A4 by turns.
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

ASSEMBLY=$DATA/assembly
mkdir -p "$ASSEMBLY"
for ((i = 1; i <= 14; i++)); do
  f=$ASSEMBLY/text-$i.pdf
  [[ -f $f ]] && continue
  text_ps "$i" >"$ASSEMBLY/text-$i.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$f.tmp" "$ASSEMBLY/text-$i.ps"
  case $i in
    2 | 3) qpdf --object-streams=generate "$f.tmp" "$f" && rm -f "$f.tmp" ;;
    4) "$BIN/vorlane_pdf_assembly_bench" inherit "$f.tmp" "$f" && rm -f "$f.tmp" ;;
    *) mv "$f.tmp" "$f" ;;
  esac
  rm -f "$ASSEMBLY/text-$i.ps"
done
if [[ ! -f $ASSEMBLY/scan-6.pdf ]]; then
  mkdir -p "$ASSEMBLY/jpeg"
  scan_ps >"$ASSEMBLY/scan.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -dJPEGQ=80 -r150 -g1275x1650 -o "$ASSEMBLY/jpeg/page-%03d.jpg" "$ASSEMBLY/scan.ps"
  mapfile -t jpegs < <(ls "$ASSEMBLY/jpeg"/page-*.jpg)
  for ((i = 1; i <= 6; i++)); do
    # Each scan PDF starts at another page, so no two are the same file.
    order=("${jpegs[@]:$((i * 13))}" "${jpegs[@]:0:$((i * 13))}")
    img2pdf -o "$ASSEMBLY/scan-$i.pdf" "${order[@]}"
  done
  rm -rf "$ASSEMBLY/jpeg" "$ASSEMBLY/scan.ps"
fi
MIXED=()
for ((i = 1; i <= 14; i++)); do MIXED+=("$ASSEMBLY/text-$i.pdf"); done
for ((i = 1; i <= 6; i++)); do MIXED+=("$ASSEMBLY/scan-$i.pdf"); done

# The metadata corpus: 256 PDFs of 100 pages, and noise pictures that neither
# codec can squeeze, so a few make a large file.
METADATA=$DATA/metadata
mkdir -p "$METADATA/many"
for ((i = 1; i <= 256; i++)); do
  f=$METADATA/many/doc-$i.pdf
  [[ -f $f ]] || "$BIN/vorlane_pdf_metadata_bench" make 100 "$f" "$i"
done
if [[ ! -f $METADATA/images.pdf ]]; then
  pictures=$METADATA/pictures
  mkdir -p "$pictures"
  for ((i = 1; i <= 6; i++)); do
    { printf 'P6\n2400 2400\n255\n'; head -c $((2400 * 2400 * 3)) /dev/urandom; } >"$pictures/noise.ppm"
    cjpeg -quality 90 -outfile "$pictures/photo-$i.jpg" "$pictures/noise.ppm"
  done
  for ((i = 1; i <= 2; i++)); do
    { printf 'P6\n1200 1200\n255\n'; head -c $((1200 * 1200 * 3)) /dev/urandom; } >"$pictures/noise.ppm"
    opj_compress -i "$pictures/noise.ppm" -o "$pictures/scan-$i.jp2" >/dev/null
  done
  list=()
  for ((k = 0; k < 14; k++)); do
    list+=("$pictures"/photo-*.jpg)
    ((k % 3 == 0)) && list+=("$pictures"/scan-*.jp2)
  done
  img2pdf -o "$METADATA/images.pdf" "${list[@]}"
  rm -rf "$pictures"
fi
PICTURES=("$DATA"/pictures-*.pdf)
echo "inputs: ${#PICTURES[@]} picture PDFs ($(du -cb "${PICTURES[@]}" | tail -1 | cut -f1) bytes)," \
  "writer source $(stat -c %s "$DATA/writer.pdf") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "assembly corpus: ${#MIXED[@]} PDFs, $(du -cb "${MIXED[@]}" | tail -1 | cut -f1) bytes;" \
  "text $(stat -c %s "$ASSEMBLY/text-1.pdf") bytes, scan $(stat -c %s "$ASSEMBLY/scan-1.pdf") bytes"
echo "metadata corpus: 256 × 100 pages ($(du -cb "$METADATA"/many/*.pdf | tail -1 | cut -f1) bytes)," \
  "images ($(stat -c %s "$METADATA/images.pdf") bytes, $(pdfinfo "$METADATA/images.pdf" | sed -n 's/^Pages: *//p') pages);" \
  "vorlane counts $("$BIN/vorlane_pdf_metadata_bench" measure "$METADATA"/many/*.pdf "$DATA/long.pdf" "$METADATA/images.pdf")"


row single -n ours "$(job single "${PICTURES[*]}")" \
  -n "mutool merge" "mutool merge -o '$OUT/mutool.pdf' ${PICTURES[*]}" \
  -n cat "cat ${PICTURES[*]} > '$OUT/cat.pdf'"
row separate -n ours "$(job separate "$DATA/text-2000.pdf")" \
  -n "qpdf --split-pages" "qpdf --split-pages '$DATA/text-2000.pdf' '$OUT/page-%d.pdf'"
row linear -n "100 pages" "$(job separate "$DATA/text-100.pdf")" \
  -n "1,000 pages" "$(job separate "$DATA/text-1000.pdf")" \
  -n "2,000 pages" "$(job separate "$DATA/text-2000.pdf")"
row metadata -n ours "'$BIN/vorlane_pdf_metadata_bench' measure '$DATA/long.pdf'" \
  -n "pdfinfo -f 1 -l 99999" "pdfinfo -f 1 -l 99999 '$DATA/long.pdf'" \
  -n "qpdf --show-npages" "qpdf --show-npages '$DATA/long.pdf'" \
  -n pdfinfo "pdfinfo '$DATA/long.pdf'"
row writer -n ours "'$BIN/vorlane_pdf_writer_bench' copy '$DATA/writer.pdf' '$OUT/writer.pdf'" \
  -n cat "cat '$DATA/writer.pdf' > '$OUT/cat.pdf'"
ASM=$BIN/vorlane_pdf_assembly_bench
row assembly -n ours "'$ASM' all '$OUT/vorlane.pdf' ${MIXED[*]}" \
  -n "run_export" "$(job single "${MIXED[*]}")" \
  -n "run_export, pages listed unturned" "$(job listed "${MIXED[*]}")" \
  -n "run_export, no page list" "$(job all "${MIXED[*]}")" \
  -n "mutool merge" "mutool merge -o '$OUT/mutool.pdf' ${MIXED[*]}" \
  -n "qpdf --empty --pages" "qpdf --empty --pages ${MIXED[*]} -- '$OUT/qpdf.pdf'" \
  -n pdfunite "pdfunite ${MIXED[*]} '$OUT/pdfunite.pdf'"
# The same sources page by page (2,000 files): one run each.
SPLIT_QPDF=$DATA/split-qpdf.sh
echo 'i=0; for f in "$@"; do i=$((i + 1)); qpdf --split-pages "$f" "'"$OUT"'/qpdf/$(printf %02d $i)-%d.pdf"; done' >"$SPLIT_QPDF"
hyperfine --runs 1 --style none --export-json "$DATA/split.json" \
  --prepare "rm -rf '$OUT' && mkdir -p '$OUT/vorlane' '$OUT/qpdf'" \
  -n ours "'$BIN/vorlane_export_job_bench' separate '$OUT/vorlane' ${MIXED[*]}" \
  -n "qpdf --split-pages" "bash '$SPLIT_QPDF' ${MIXED[*]}" >/dev/null
each() { echo "for f in $1; do $2 \"\$f\" >/dev/null; done"; }
MEASURE="'$BIN/vorlane_pdf_metadata_bench' measure"
row many -n ours "$(each "$METADATA/many/*.pdf" "$MEASURE")" \
  -n "qpdf --show-npages" "$(each "$METADATA/many/*.pdf" "qpdf --show-npages")" \
  -n pdfinfo "$(each "$METADATA/many/*.pdf" pdfinfo)" \
  -n "one call" "$MEASURE $METADATA/many/*.pdf"
row images -n ours "$MEASURE '$METADATA/images.pdf'" \
  -n "qpdf --show-npages" "qpdf --show-npages '$METADATA/images.pdf'" \
  -n pdfinfo "pdfinfo '$METADATA/images.pdf'"

# run_export's own share of the single-PDF program's run: the job the goal is
# for (the program around it also makes a history and lists the pages).
for ((r = 0; r < RUNS; r++)); do
  rm -rf "$OUT" && mkdir -p "$OUT"
  "$BIN/vorlane_export_job_bench" single "$OUT" "${PICTURES[@]}" 2>&1 >/dev/null | sed -n 's/^run_export \([0-9]*\) us$/\1/p'
done >"$DATA/single-alone.txt"

# The writer's own share of its run (the program also parses the source first).
for ((r = 0; r < RUNS; r++)); do
  rm -rf "$OUT" && mkdir -p "$OUT"
  "$BIN/vorlane_pdf_writer_bench" copy "$DATA/writer.pdf" "$OUT/writer.pdf" 2>&1 >/dev/null | sed -n 's/.*write \([0-9]*\) ms.*/\1/p'
done >"$DATA/writer-alone.txt"

# What the roads wrote is sound: every 100th page file, the merged file.
rm -rf "$OUT" && mkdir -p "$OUT"
"$BIN/vorlane_export_job_bench" separate "$OUT" "$DATA/text-2000.pdf" >/dev/null
checked=0
for f in "$OUT"/page_*00.pdf; do
  qpdf --check "$f" >/dev/null || { echo "qpdf --check failed on $f" >&2; exit 1; }
  checked=$((checked + 1))
done
"$BIN/vorlane_export_job_bench" single "$OUT" "${PICTURES[@]}" >/dev/null
qpdf --check "$OUT/job.pdf" >/dev/null || { echo "qpdf --check failed on the merged file" >&2; exit 1; }
echo "qpdf --check: $checked page files of $(ls "$OUT"/page_*.pdf | wc -l) and the merged file ($(pdfinfo "$OUT/job.pdf" | sed -n 's/^Pages: *//p') pages) pass"

# The assembly corpus's outputs: sound, their sizes, and page 2 of a scan PDF beside qpdf's.
rm -rf "$OUT" && mkdir -p "$OUT"
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
"$ASM" all "$OUT/vorlane.pdf" "${MIXED[@]}" >/dev/null
"$BIN/vorlane_export_job_bench" single "$OUT" "${MIXED[@]}" >/dev/null 2>&1
"$ASM" page "$OUT/page2.pdf" "$ASSEMBLY/scan-1.pdf" 1 >/dev/null
qpdf "$ASSEMBLY/scan-1.pdf" --pages . 2 -- "$OUT/page2-qpdf.pdf"
for f in vorlane job page2; do
  qpdf --check "$OUT/$f.pdf" >/dev/null || { echo "qpdf --check failed on $f.pdf" >&2; exit 1; }
done
echo "assembly outputs pass qpdf --check: vorlane $(stat -c %s "$OUT/vorlane.pdf") bytes, $(pages "$OUT/vorlane.pdf") pages;" \
  "run_export $(stat -c %s "$OUT/job.pdf") bytes, $(pages "$OUT/job.pdf") pages;" \
  "page 2 of a scan PDF: vorlane $(stat -c %s "$OUT/page2.pdf") bytes, qpdf $(stat -c %s "$OUT/page2-qpdf.pdf") bytes"
rm -rf "$OUT" && mkdir -p "$OUT/vorlane" "$OUT/qpdf"
"$BIN/vorlane_export_job_bench" separate "$OUT/vorlane" "${MIXED[@]}" >/dev/null 2>&1
bash "$SPLIT_QPDF" "${MIXED[@]}"
paste <(ls "$OUT/vorlane" | sort | xargs -I{} stat -c %s "$OUT/vorlane/{}") \
  <(ls "$OUT/qpdf" | sort -t- -k1,1n -k2,2n | xargs -I{} stat -c %s "$OUT/qpdf/{}") |
  awk '{ o += $1; q += $2; r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
       END { printf "assembly corpus page by page: %d files; run_export %d bytes, qpdf --split-pages %d bytes (%.3f x); per page %.3f to %.3f x\n", NR, o, q, o / q, lo, hi }'
rm -f "$SPLIT_QPDF"

# Peak RSS, each program on its own.
rm -rf "$OUT" && mkdir -p "$OUT"
echo "peak RSS (kB), assembly corpus: vorlane $(peak_rss "$ASM" all "$OUT/vorlane.pdf" "${MIXED[@]}")," \
  "run_export $(peak_rss "$BIN/vorlane_export_job_bench" single "$OUT" "${MIXED[@]}")," \
  "run_export without a page list $(peak_rss "$BIN/vorlane_export_job_bench" all "$OUT" "${MIXED[@]}")," \
  "mutool merge $(peak_rss mutool merge -o "$OUT/mutool.pdf" "${MIXED[@]}")," \
  "qpdf $(peak_rss qpdf --empty --pages "${MIXED[@]}" -- "$OUT/qpdf.pdf")," \
  "pdfunite $(peak_rss pdfunite "${MIXED[@]}" "$OUT/pdfunite.pdf")"
for f in "$DATA/long.pdf" "$METADATA/images.pdf"; do
  echo "peak RSS (kB), metadata of $(basename "$f"): vorlane $(peak_rss "$BIN/vorlane_pdf_metadata_bench" measure "$f")," \
    "qpdf $(peak_rss qpdf --show-npages "$f"), pdfinfo $(peak_rss pdfinfo "$f")"
done
echo "peak RSS (kB), metadata of the 256 files in one call: vorlane $(peak_rss "$BIN/vorlane_pdf_metadata_bench" measure "$METADATA"/many/*.pdf)"
echo "peak RSS (kB), the PDF writer: $(peak_rss "$BIN/vorlane_pdf_writer_bench" copy "$DATA/writer.pdf" "$OUT/writer.pdf") at 283 MB of streams," \
  "$(rm -f "$OUT/writer.pdf" && peak_rss "$BIN/vorlane_pdf_writer_bench" copy "$DATA/writer-double.pdf" "$OUT/writer.pdf") at twice that"
rm -rf "$OUT"

summary all
