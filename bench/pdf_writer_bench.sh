#!/usr/bin/env bash
# The native PDF writer beside `cat src > dst` of the same file on the same disk
# (not cp: Debian's cp may use reflinks or copy_file_range, which cost nothing on
# some file systems), in one hyperfine run, then the writer's peak RSS for the
# corpus and for one with twice the stream data and as many objects.
# Usage: bench/pdf_writer_bench.sh [data folder]  (default: build/bench/pdf-writer-data)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/pdf-writer-data}
build_bench_targets vorlane_pdf_writer_bench
BENCH=$BUILD/bench/vorlane_pdf_writer_bench
mkdir -p "$DATA"

# About 282 MB of stream data: 20 streams of 12 MiB and 10,000 of 3 KiB.
MIB=1048576
"$BENCH" generate "$DATA/source.pdf" 20 $((12 * MIB)) 10000 3072
"$BENCH" generate "$DATA/source-double.pdf" 20 $((24 * MIB)) 10000 6144
echo "source: $(stat -c %s "$DATA/source.pdf") bytes; double: $(stat -c %s "$DATA/source-double.pdf") bytes"

hyperfine --warmup 2 --runs 10 --export-markdown "$DATA/result.md" \
  --prepare "rm -f '$DATA/cat.pdf' '$DATA/out.pdf'" \
  -n cat "cat '$DATA/source.pdf' > '$DATA/cat.pdf'" \
  -n writer "'$BENCH' copy '$DATA/source.pdf' '$DATA/out.pdf'"

peak_rss() {
  rm -f "$DATA/out.pdf"
  /usr/bin/time -v "$BENCH" copy "$1" "$DATA/out.pdf" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
echo "writer peak RSS: $(peak_rss "$DATA/source.pdf") kB at 282 MB of stream data, $(peak_rss "$DATA/source-double.pdf") kB at twice that"
rm -f "$DATA/cat.pdf" "$DATA/out.pdf"
