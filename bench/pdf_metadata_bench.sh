#!/usr/bin/env bash
# Source metadata beside qpdf --show-npages and pdfinfo, on a corpus it makes
# itself (cached in the data folder): 256 PDFs of 100 pages (half with object
# streams), one of 10,000 pages, and one of about 480 MB of image streams
# (JPEG pictures from cjpeg and JPEG 2000 ones from opj_compress, wrapped with
# img2pdf). Wall time in one hyperfine run per set, the ratio to each tool, and
# peak RSS from GNU time. Each tool runs once per file; vorlane also answers
# the 256 files in the one call the interface makes.
# Usage: bench/pdf_metadata_bench.sh [data folder]  (default: build/bench/pdf-metadata-data)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/pdf-metadata-data}
RUNS=${RUNS:-5}
build_bench_targets vorlane_pdf_metadata_bench
BENCH=$(realpath "$BUILD/bench/vorlane_pdf_metadata_bench")
mkdir -p "$DATA/many"

for ((i = 1; i <= 256; i++)); do
  f=$DATA/many/doc-$i.pdf
  [[ -f $f ]] || "$BENCH" make 100 "$f" "$i"
done
[[ -f $DATA/long.pdf ]] || "$BENCH" make 10000 "$DATA/long.pdf" 2

# Noise pictures: neither codec can squeeze them, so a few make a large file.
if [[ ! -f $DATA/images.pdf ]]; then
  pictures=$DATA/pictures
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
  img2pdf -o "$DATA/images.pdf" "${list[@]}"
  rm -rf "$pictures"
fi

echo "corpus: 256 × 100 pages ($(du -cb "$DATA"/many/*.pdf | tail -1 | cut -f1) bytes)," \
  "10,000 pages ($(stat -c %s "$DATA/long.pdf") bytes)," \
  "images ($(stat -c %s "$DATA/images.pdf") bytes, $(pdfinfo "$DATA/images.pdf" | sed -n 's/^Pages: *//p') pages)"
"$BENCH" measure "$DATA"/many/*.pdf "$DATA/long.pdf" "$DATA/images.pdf"

# Prints each tool's mean and vorlane's ratio to it, from hyperfine's JSON.
ratios() {
  python3 - "$1" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ours = results["vorlane"]
for name, mean in results.items():
    print(f"  {name}: {mean * 1000:.1f} ms" + ("" if name == "vorlane" else f", vorlane/{name} = {ours / mean:.2f}"))
PY
}

each() { echo "for f in $1; do $2 \"\$f\" >/dev/null; done"; }
run_set() {
  local name=$1 files=$2
  shift 2
  echo "== $name"
  hyperfine --runs "$RUNS" --warmup 1 --export-json "$DATA/$name.json" --style basic \
    -n vorlane "$(each "$files" "'$BENCH' measure")" \
    -n "qpdf --show-npages" "$(each "$files" "qpdf --show-npages")" \
    -n pdfinfo "$(each "$files" pdfinfo)" "$@"
  ratios "$DATA/$name.json"
}
run_set many "$DATA/many/*.pdf" -n "vorlane, one call" "'$BENCH' measure $DATA/many/*.pdf"
run_set long "$DATA/long.pdf"
run_set images "$DATA/images.pdf"

peak_rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
for f in "$DATA/long.pdf" "$DATA/images.pdf"; do
  echo "peak RSS (kB) on $(basename "$f"): vorlane $(peak_rss "$BENCH" measure "$f")," \
    "qpdf $(peak_rss qpdf --show-npages "$f"), pdfinfo $(peak_rss pdfinfo "$f")"
done
echo "peak RSS (kB) on the 256 files in one call: vorlane $(peak_rss "$BENCH" measure "$DATA"/many/*.pdf)"
