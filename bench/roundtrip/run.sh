#!/usr/bin/env bash
# The agent's own time in an "edit" round trip of a 1 MB document on loopback: lock, list, download,
# open in an application that adds a line and ends at once, upload, verify, index signal, unlock.
# Build first; then
#   bench/roundtrip/run.sh [rounds, default 5]   (BUILD=<build folder>)
# With TESSARY_TIME_SCALE=0.001 the waits the agent prescribes itself (the least time an application
# is given, 7 s, and the release checks of the document, 2.5 s) shrink to milliseconds, so the wall
# time from process start to exit is the agent's own work; the target is <= 0.25 s (median of the
# rounds). One round at scale 1 shows the same trip as a user meets it, split into the prescribed
# waits and the agent's own work.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
build=${BUILD:-build}
agent=$build/src/tessary-agent
gateway=$build/tools/gateway/tessary-gateway
for p in "$agent" "$gateway"; do
  [[ -x $p ]] || { echo "build $p first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-roundtrip-bench-XXXXXX")
gateway_pid=
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/docs/bench" "$work/tmp" "$work/config/tessary" "$work/bin"
head -c 1000000 /dev/urandom >"$work/docs/bench/doc.bin"
cat >"$work/bin/bench-editor" <<'SH'
#!/bin/sh
printf 'one more line\n' >>"$1"
SH
chmod 755 "$work/bin/bench-editor"

"$gateway" --root "$work/docs" --http 127.0.0.1:0 --session bench-key=bench --control 127.0.0.1:0 \
  >"$work/gateway.out" 2>&1 &
gateway_pid=$!
for _ in $(seq 200); do grep -q '^listening control ' "$work/gateway.out" && break; sleep 0.05; done
server=$(sed -n 's/^listening http //p' "$work/gateway.out")
control=$(sed -n 's/^listening control //p' "$work/gateway.out")
[[ -n "$server" ]] || { cat "$work/gateway.out" >&2; exit 1; }

export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/machine" XDG_DATA_HOME="$work/data" \
       TMPDIR="$work/tmp" TESSARY_UI=headless
printf '[Software\\Tessary\\Settings]\nForceIpType=4\nAutoDetect=no\nbench-editor=%s\n' \
  "$work/bin/bench-editor" >"$XDG_CONFIG_HOME/tessary/registry.ini"

one_trip() {  # time scale -> wall seconds from start to exit
  rm -rf "$XDG_DATA_HOME"
  curl -s -X DELETE "http://$control/control/journal" >/dev/null
  local start end
  start=$(date +%s.%N)
  TESSARY_TIME_SCALE=$1 "$agent" x 428600 edit "$server" bench-key bench-editor false /bench/ doc.bin true \
    2>"$work/agent.err" || { cat "$work/agent.err" >&2; exit 1; }
  end=$(date +%s.%N)
  local journal
  journal=$(curl -s "http://$control/control/journal")
  grep -q '^command	tessary_signal' <<<"$journal" || { echo "no index signal: the trip did not complete" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

one_trip 0.001 >/dev/null  # warm the page cache and the loader
times=()
for round in $(seq "$rounds"); do
  t=$(one_trip 0.001)
  times+=("$t")
  printf 'round %d at scale 0.001: %.1f ms\n' "$round" "$(awk -v t="$t" 'BEGIN { print t * 1000 }')"
done
median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
awk -v m="$median" 'BEGIN { printf "median at scale 0.001: %.1f ms (target <= 250 ms): %s\n", m * 1000,
  (m <= 0.25 ? "met" : "NOT met") }'

full=$(one_trip 1)
# The waits the agent prescribes, at scale 1: everything the scaled run does not spend.
awk -v f="$full" -v m="$median" 'BEGIN {
  waits = (f - m) / 0.999
  printf "at scale 1: %.2f s in all = %.2f s of prescribed waits + %.0f ms of the agent'"'"'s own work\n",
    f, waits, (f - waits) * 1000 }'
