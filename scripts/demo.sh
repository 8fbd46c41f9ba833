#!/usr/bin/env bash
# The demo: builds the agent and the reference gateway, starts the gateway on loopback with a
# document, and runs the agent against it headless. Nothing outside a temporary folder is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target tessary-agent tessary-gateway

work=$(mktemp -d)
gateway_pid=
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/projects/demo" "$work/config/tessary"
printf 'Minutes of the demo meeting.\n' >"$work/root/projects/demo/minutes.txt"

build/tools/gateway/tessary-gateway --root "$work/root" --http 127.0.0.1:0 --control off \
  >"$work/gateway.out" 2>"$work/gateway.err" &
gateway_pid=$!
for _ in $(seq 100); do
  grep -q '^listening http ' "$work/gateway.out" 2>/dev/null && break
  sleep 0.1
done
server=$(sed -n 's/^listening http //p' "$work/gateway.out" | head -n1)
[[ -n "$server" ]] || { cat "$work/gateway.err"; echo "the gateway did not start" >&2; exit 1; }

cat >"$work/config/tessary/registry.ini" <<INI
[Software\\Tessary\\Settings]
init=yes
Language=uk
Debuglog=$work/logs/debug.log
DebugExtended=yes
INI
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/machine" XDG_DATA_HOME="$work/data" \
       TMPDIR="$work/tmp" TESSARY_UI=headless
mkdir -p "$TMPDIR"

echo "== reference gateway at $server"
echo "== tessary-agent x 428600 loadtest3 $server"
build/src/tessary-agent x 428600 loadtest3 "$server"
echo "== tessary-agent x 428600 edit $server DEMO-KEY-1234 cat false /projects/demo/ minutes.txt true"
build/src/tessary-agent x 428600 edit "$server" DEMO-KEY-1234 cat false /projects/demo/ minutes.txt true
echo "== debug log"
cat "$work/logs/debug.log"
