#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan (build-fuzz/) and runs each for
# a bounded time from its seeds in fuzz/corpus/. A crash leaves its input in build-fuzz/ and fails.
#   scripts/fuzz.sh          10 seconds per target
#   scripts/fuzz.sh 300      five minutes per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTESSARY_FUZZ=ON -DTESSARY_TESTS=OFF -DTESSARY_BENCH=OFF \
  -DTESSARY_WERROR=ON >/dev/null
mapfile -t targets < <(sed -n 's/^tessary_fuzzer(\([a-z_]*\))$/\1/p' fuzz/CMakeLists.txt)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  # The run works on a copy: the tracked seeds stay as they are.
  work=$(mktemp -d)
  cp fuzz/corpus/"$target"/* "$work"/
  status=0
  (cd "$build" && "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "$work") >"$work.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY|INFO: seed|artifact)' "$work.log" || true
  if [[ $status -ne 0 ]]; then
    tail -n 40 "$work.log" >&2
    echo "fuzz_$target failed; its input is in $build/" >&2
  fi
  rm -rf "$work" "$work.log"
  [[ $status -eq 0 ]] || exit 1
done
