#!/usr/bin/env bash
# Parsing and running command scripts of 2,000 to 20,000 pairs (half of them steps with an unknown
# command, so the parser, the name index and the step loop are what is measured).
#   bench/scripts/run.sh [build folder]     from the source tree (default build folder: build)
#   <build>/bench/scripts/run.sh            the copy beside the program
# Prints the median of five runs per size and, as the yardstick, the algorithm as first written
# (quadratic). Targets: at most 0.1 s for 20,000 pairs, and time in proportion to the size: the time
# per pair at 20,000 pairs at most 1.5 times that at 2,000 (quadratic growth would make it 10 times).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [[ -x "$here/tessary-scripts-bench" ]]; then
  program="$here/tessary-scripts-bench"
else
  program="${1:-$here/../../build}/bench/scripts/tessary-scripts-bench"
fi
[[ -x "$program" ]] || { echo "no benchmark program at $program (build target tessary-scripts-bench)" >&2; exit 1; }

echo "program: $program"
out="$(TESSARY_BENCH_FIRST_WRITTEN=1 "$program" 2000 5000 10000 15000 20000)"
echo "$out"
small="$(sed -n 's/^pairs=2000 .*seconds=\([0-9.]*\) first.*/\1/p' <<<"$out")"
large="$(sed -n 's/^pairs=20000 .*seconds=\([0-9.]*\) first.*/\1/p' <<<"$out")"
awk -v s="$small" -v l="$large" 'BEGIN {
  growth = (l / 20000) / (s / 2000)
  printf "20,000 pairs: %.4f s (target <= 0.1 s): %s\n", l, (l <= 0.1 ? "met" : "MISSED")
  printf "time per pair, 20,000 against 2,000 pairs: %.2f (target <= 1.5, linear): %s\n", growth,
         (growth <= 1.5 ? "met" : "MISSED")
  exit (l <= 0.1 && growth <= 1.5) ? 0 : 1
}'
