#!/usr/bin/env bash
# The demo: builds the agent and the reference gateway, starts the gateway on loopback with a sample
# document, and runs the agent's main job on it headless: "edit" with a small demo application that
# adds a line to the document. It prints the server's digest before and after, the reservation and
# the index signal. Nothing outside a temporary folder is touched; it ends by itself in seconds.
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

key=DEMO-KEY-1234
mkdir -p "$work/root/projects/demo" "$work/config/tessary" "$work/bin" "$work/tmp"
printf 'Minutes of the demo meeting.\n' >"$work/root/projects/demo/minutes.txt"

build/tools/gateway/tessary-gateway --root "$work/root" --http 127.0.0.1:0 --control 127.0.0.1:0 \
  --session "$key=demo" >"$work/gateway.out" 2>"$work/gateway.err" &
gateway_pid=$!
for _ in $(seq 100); do
  grep -q '^listening control ' "$work/gateway.out" 2>/dev/null && break
  sleep 0.1
done
server=$(sed -n 's/^listening http //p' "$work/gateway.out" | head -n1)
control=$(sed -n 's/^listening control //p' "$work/gateway.out" | head -n1)
[[ -n "$server" && -n "$control" ]] || { cat "$work/gateway.err"; echo "the gateway did not start" >&2; exit 1; }

# The demo application: the user adds an action to the minutes and closes the document.
cat >"$work/bin/demo-editor" <<'SH'
#!/bin/sh
printf -- '- Action: send the minutes to everyone.\n' >>"$1"
SH
chmod 755 "$work/bin/demo-editor"

cat >"$work/config/tessary/registry.ini" <<INI
[Software\\Tessary\\Settings]
init=yes
Language=uk
Debuglog=$work/logs/debug.log
demo-editor=$work/bin/demo-editor
secondstowaitforapplication=1
INI
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/machine" XDG_DATA_HOME="$work/data" \
       TMPDIR="$work/tmp" TESSARY_UI=headless

# The control interface's records escape "\" as "\\".
unescape() { sed 's/\\\\/\\/g'; }
digest() { curl -fsS "http://$control/control/documents" | awk -F '\t' 'index($2, "minutes.txt") { print $4 }'; }

echo "== reference gateway at $server"
echo "== server digest before: $(digest)"
echo "== tessary-agent x 428600 edit $server $key demo-editor false /projects/demo/ minutes.txt true"
status=0
build/src/tessary-agent x 428600 edit "$server" "$key" demo-editor false /projects/demo/ minutes.txt true || status=$?
echo "== exit status $status"
echo "== server digest after:  $(digest)"
echo "== the document on the server:"
sed 's/^/   /' "$work/root/projects/demo/minutes.txt"
locks=$(curl -fsS "http://$control/control/locks")
echo "== reservations: ${locks:-none (released)}"
echo "== index signals:"
curl -fsS "http://$control/control/signals" | unescape | sed 's/^/   /'
exit "$status"
