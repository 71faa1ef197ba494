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
# Usage: bench/native_speed_bench.sh [data folder]  (default: build/bench/native-speed-data); RUNS=n (default 3);
# NATIVE_BENCH_ONLY=heic runs the HEIC rows alone.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/native-speed-data}
RUNS=${RUNS:-3}
ONLY=${NATIVE_BENCH_ONLY:-}
if [[ -n $ONLY && $ONLY != heic ]]; then
  echo "NATIVE_BENCH_ONLY: heic or nothing" >&2
  exit 2
fi
wanted() { [[ -z $ONLY || $ONLY == "$1" ]]; }
build_bench_targets vorlane_export_job_bench vorlane_pdf_metadata_bench vorlane_pdf_writer_bench \
  vorlane_native_speed_bench
BIN=$(realpath "$BUILD/bench")
mkdir -p "$DATA/out"
OUT=$(realpath "$DATA/out")
DATA=$(realpath "$DATA")

# Inputs.
if wanted pdf; then
  for ((i = 1; i <= 20; i++)); do
    f=$DATA/pictures-$i.pdf
    [[ -f $f ]] || "$BIN/vorlane_pdf_metadata_bench" make 95 "$f" $((2 * i)) 260
  done
  for n in 100 1000 2000; do
    [[ -f $DATA/text-$n.pdf ]] || "$BIN/vorlane_pdf_metadata_bench" make "$n" "$DATA/text-$n.pdf" 4
  done
  [[ -f $DATA/long.pdf ]] || "$BIN/vorlane_pdf_metadata_bench" make 10000 "$DATA/long.pdf" 2
  [[ -f $DATA/writer.pdf ]] || "$BIN/vorlane_pdf_writer_bench" generate "$DATA/writer.pdf" 20 $((12 * 1048576)) 10000 3072
  PICTURES=("$DATA"/pictures-*.pdf)
  echo "inputs: ${#PICTURES[@]} picture PDFs ($(du -cb "${PICTURES[@]}" | tail -1 | cut -f1) bytes)," \
    "writer source $(stat -c %s "$DATA/writer.pdf") bytes"
fi
[[ -f $DATA/12mp-grid.heic ]] || "$BIN/vorlane_native_speed_bench" heic "$DATA/12mp-grid.heic" >/dev/null
[[ -f $DATA/12mp-photo.jpg ]] || "$BIN/vorlane_native_speed_bench" photo "$DATA/12mp-photo.jpg" >/dev/null
[[ -f $DATA/12mp-single.heic ]] || heif-enc -q 60 "$DATA/12mp-photo.jpg" -o "$DATA/12mp-single.heic" >/dev/null
echo "HEIC inputs: grid of tiles $(stat -c %s "$DATA/12mp-grid.heic") bytes, single image $(stat -c %s "$DATA/12mp-single.heic")" \
  "bytes (heif-enc -q 60 of a $(stat -c %s "$DATA/12mp-photo.jpg")-byte JPEG); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# One hyperfine run per row; its JSON goes to $DATA/<row>.json.
row() {
  local name=$1
  shift
  hyperfine --runs "$RUNS" --warmup 1 --style none --export-json "$DATA/$name.json" \
    --prepare "rm -rf '$OUT' && mkdir -p '$OUT'" "$@" >/dev/null
}
job() { echo "'$BIN/vorlane_export_job_bench' $1 '$OUT' ${*:2}"; }

heic_rows() {
  local name=$1 file=$2
  row "$name" -n "command, decode and encode" "'$BIN/vorlane_native_speed_bench' decode '$file'" \
    -n "command with its number-list reply" "'$BIN/vorlane_native_speed_bench' command '$file'" \
    -n "vorlane://source/{id} rendition" "'$BIN/vorlane_native_speed_bench' rendition '$file'" \
    -n "heif-convert -q 95" "heif-convert -q 95 '$file' '$OUT/heif.jpg'"
  # Peak resident memory (KiB) of each run of ours and of heif-convert, one line each.
  for ((r = 0; r < RUNS; r++)); do
    /usr/bin/time -f %M -o "$DATA/$name-peak.tmp" "$BIN/vorlane_native_speed_bench" decode "$file" >/dev/null
    echo "ours $(cat "$DATA/$name-peak.tmp")"
    /usr/bin/time -f %M -o "$DATA/$name-peak.tmp" heif-convert -q 95 "$file" "$OUT/heif.jpg" >/dev/null
    echo "heif-convert $(cat "$DATA/$name-peak.tmp")"
  done >"$DATA/$name-peak.txt"
  rm -f "$DATA/$name-peak.tmp"
  echo "HEIC $name: $("$BIN/vorlane_native_speed_bench" compare "$file" "$OUT/heif.jpg")"
}
if wanted heic; then
  heic_rows heic-single "$DATA/12mp-single.heic"
  heic_rows heic "$DATA/12mp-grid.heic"
fi
# The PDF roads, and what they wrote checked.
pdf_rows() {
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
    -n "qpdf --show-npages" "qpdf --show-npages '$DATA/long.pdf'"
  row writer -n ours "'$BIN/vorlane_pdf_writer_bench' copy '$DATA/writer.pdf' '$OUT/writer.pdf'" \
    -n cat "cat '$DATA/writer.pdf' > '$OUT/cat.pdf'"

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
}
if wanted pdf; then pdf_rows; fi
rm -rf "$OUT"

python3 - "$DATA" "$ONLY" <<'PY'
import json, statistics, sys
data, only = sys.argv[1], sys.argv[2]
def means(name):
    return {r["command"]: r["mean"] for r in json.load(open(f"{data}/{name}.json"))["results"]}
rows = []
def pair(work, name, ours, peer, goal):
    m = means(name)
    rows.append((work, f"{m[ours]:.3f} s", f"{peer} {m[peer]:.3f} s", f"{m[ours] / m[peer]:.2f}", goal))
def pdf_rows():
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
    w = means("writer")
    alone = [float(v) / 1000 for v in open(f"{data}/writer-alone.txt").read().split()]
    alone = sum(alone) / len(alone)
    rows.append(("the PDF writer alone, 283 MB: writing", f"{alone:.3f} s", f"cat {w['cat']:.3f} s", f"{alone / w['cat']:.2f}", "<= 1.5"))
    rows.append(("  the whole program, parse included", f"{w['ours']:.3f} s", f"cat {w['cat']:.3f} s", f"{w['ours'] / w['cat']:.2f}", "-"))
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
if not only:
    pdf_rows()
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
