#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy on every C++ source tracked in git that the build
# folder compiles (default build/, made by scripts/test.sh), using its compile commands. Prints each finding
# and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# Every tracked source that this build compiles (the fuzz targets have their own build).
mapfile -t sources < <(git ls-files '*.cpp' | while read -r f; do
  grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${sources[@]}" >"$report" 2>&1 || status=$?
# Only the findings and their context; the tool's progress lines say nothing.
grep -Ev '^(clang-tidy-?[0-9]* |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing|Running clang-tidy)' "$report" || true
if [[ $status -ne 0 ]]; then
  echo "clang-tidy found problems (see above); .clang-tidy lists the checks" >&2
fi
exit $status
