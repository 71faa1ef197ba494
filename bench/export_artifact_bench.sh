#!/usr/bin/env bash
# write_export_artifact beside `base64 -d` of the same text into a file on the
# same disk, for a 100 MB and a 500 MB artifact (text already in memory for the
# command; the best of three runs each), with the command's peak RSS (peak_rss,
# bench/lib.sh) beside the text's size.
# Usage: bench/export_artifact_bench.sh [data folder]  (default: build/bench/export-artifact-data)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
DATA=${1:-$BUILD/export-artifact-data}
build_bench_targets vorlane_export_artifact_bench
BENCH=$BUILD/bench/vorlane_export_artifact_bench
mkdir -p "$DATA/out"

for mb in 100 500; do
  text=$DATA/artifact-$mb.b64
  [[ -f $text ]] || head -c $((mb * 1048576)) /dev/urandom | base64 -w0 > "$text"
  best_cmd= best_ref= peak= text_kb=
  for _ in 1 2 3; do
    rm -f "$DATA/out/"*
    peak=$(peak_rss -o "$DATA/line.txt" "$BENCH" "$text" "$DATA/out")
    line=$(<"$DATA/line.txt")
    seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
    text_kb=$(sed -n 's/.*text_kb=\([0-9]*\).*/\1/p' <<<"$line")
    cmp -s <(base64 -d "$text") "$DATA/out/artifact.bin" || { echo "written bytes differ" >&2; exit 1; }
    rm -f "$DATA/out/"*
    start=$(date +%s.%N)
    base64 -d "$text" > "$DATA/out/reference.bin"
    ref=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
    best_cmd=$(awk -v best="$best_cmd" -v x="$seconds" 'BEGIN { print (best == "" || x < best) ? x : best }')
    best_ref=$(awk -v best="$best_ref" -v x="$ref" 'BEGIN { print (best == "" || x < best) ? x : best }')
  done
  rm -f "$DATA/out/"* "$DATA/line.txt"
  printf '%s MB: command %.3f s, base64 -d %.3f s, ratio %.2f; peak RSS %d kB = text %d kB + %d kB\n' \
    "$mb" "$best_cmd" "$best_ref" "$(awk -v a="$best_cmd" -v b="$best_ref" 'BEGIN { print a / b }')" \
    "$peak" "$text_kb" $((peak - text_kb))
done
