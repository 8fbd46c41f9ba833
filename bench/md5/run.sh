#!/usr/bin/env bash
# N_MD5 against md5sum on the same files, in the same run.
#   bench/md5/run.sh [build folder]        from the source tree (default build folder: build)
#   <build>/bench/md5/run.sh               the copy beside the program
# For a 1 GiB and a 100 MiB file of random bytes (made in a temporary folder and removed afterwards)
# it runs md5sum and tessary-md5-bench three times each, alternating, both reading from the page
# cache, and prints every run, the median throughputs, their ratio (the target is at least 0.9) and
# the program's peak resident memory, which must not grow with the file.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [[ -x "$here/tessary-md5-bench" ]]; then
  program="$here/tessary-md5-bench"
else
  program="${1:-$here/../../build}/bench/md5/tessary-md5-bench"
fi
[[ -x "$program" ]] || { echo "no benchmark program at $program (build target tessary-md5-bench)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tessary-md5-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

measure() {  # name size_in_bytes
  local name="$1" size="$2" file="$work/$1.bin"
  head -c "$size" /dev/urandom >"$file"
  cat "$file" >/dev/null  # both readers start from the page cache
  local sums=() ours=() rss=() reference digest line start end
  reference="$(md5sum "$file" | cut -c1-32)"
  for run in 1 2 3; do
    start=$(now); md5sum "$file" >/dev/null; end=$(now)
    sums+=("$(awk -v b="$size" -v ns="$((end - start))" 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }')")
    start=$(now); line="$("$program" "$file")"; end=$(now)
    ours+=("$(awk -v b="$size" -v ns="$((end - start))" 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }')")
    rss+=("${line##*peak_rss_kib=}")
    digest="${line%% *}"
    [[ "$digest" == "$reference" ]] || { echo "$name: digest $digest differs from md5sum's $reference" >&2; exit 1; }
    echo "$name run $run: md5sum ${sums[-1]} MiB/s, N_MD5 ${ours[-1]} MiB/s, peak RSS ${rss[-1]} KiB"
  done
  local s o
  s="$(median "${sums[@]}")"
  o="$(median "${ours[@]}")"
  echo "$name median: md5sum $s MiB/s, N_MD5 $o MiB/s, ratio $(awk -v o="$o" -v s="$s" 'BEGIN { printf "%.2f", o / s }')," \
    "peak RSS $(printf '%s\n' "${rss[@]}" | sort -n | tail -1) KiB, digests equal"
  rm -f "$file"
}

echo "program: $program"
measure "1GiB" $((1024 * 1024 * 1024))
measure "100MiB" $((100 * 1024 * 1024))
