#!/usr/bin/env bash
# Pictures of the desktop interface, in Dutch and English, into build/screenshots/:
#   - every window and dialog, drawn offscreen by tools/screenshots (the agent's own widget code);
#   - the real agent's progress window during a run against the reference gateway, and the box it
#     ends with, and the window during a real download, on an Xvfb display that this script starts
#     and stops.
# Builds what it needs in build/ first. Needs a build with the GUI (Qt 6) and the packages of
# scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build
out="$build/screenshots"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessary-agent tessary-gateway tessary-screenshots
rm -rf "$out"
mkdir -p "$out"

QT_QPA_PLATFORM=offscreen "$build/tools/screenshots/tessary-screenshots" "$out" 2>/dev/null

scratch=$(mktemp -d)
xvfb_pid=""
gateway_pid=""
agent_pid=""
cleanup() {
  for pid in "$agent_pid" "$gateway_pid" "$xvfb_pid"; do
    if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Waits up to 10 s for a viewable top-level window whose title starts with $1; prints its id.
wait_for_window() {
  local title=$1 id
  for _ in $(seq 100); do
    for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title" 'index($0, t) { print $1 }'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  echo "no window \"$title\" appeared" >&2
  return 1
}

photograph() {  # window id, picture name
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$out/$2.png"
}

# A display of our own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$scratch/display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$scratch/display")"

# The reference gateway, each listing held back so that the run can be caught halfway.
"$build/tools/gateway/tessary-gateway" --root "$scratch/docs" --http 127.0.0.1:0 --control 127.0.0.1:0 \
  >"$scratch/gateway.out" 2>&1 &
gateway_pid=$!
for _ in $(seq 100); do
  grep -q "listening control" "$scratch/gateway.out" && break
  sleep 0.1
done
http=$(awk '/listening http / { print $3 }' "$scratch/gateway.out")
control=$(awk '/listening control / { print $3 }' "$scratch/gateway.out")
curl -fsS -d '' "http://$control/control/fault?kind=delay&command=tessary_dir&count=1000&delay_ms=500" >/dev/null

for language in nl uk; do
  suffix=$([[ $language == uk ]] && echo en || echo nl)
  home="$scratch/home-$suffix"
  mkdir -p "$home/config/tessary"
  printf '[Software\\Tessary\\Settings]\nLanguage=%s\nForceIpType=4\n' "$language" >"$home/config/tessary/registry.ini"
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_CONFIG_DIRS="$home/machine" XDG_DATA_HOME="$home/data" TMPDIR="$scratch" TESSARY_UI=gui \
    "$build/src/tessary-agent" x 428600 loadtest6 "$http" >"$scratch/agent-$suffix.out" 2>&1 &
  agent_pid=$!
  caption=$([[ $language == uk ]] && echo "Tessary automatic transfer agent" || echo "Tessary automatische transport agent")
  window=$(wait_for_window "$caption")
  sleep 1.2  # two listings in: the status line counts
  photograph "$window" "agent-progress-window-$suffix"
  photograph "$(wait_for_window "Tessary transfer agent")" "agent-report-box-$suffix"
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=""

  # A real download ("view"), block by block with each block held back, caught halfway.
  mkdir -p "$scratch/docs/projects"
  head -c 7500000 /dev/urandom >"$scratch/docs/projects/plan-$suffix.odt"
  curl -fsS -d '' "http://$control/control/fault?kind=status&status=500&command=tessary_get_blockcontent" >/dev/null
  curl -fsS -d '' "http://$control/control/fault?kind=delay&command=tessary_get_blockcontent&count=10&delay_ms=800" >/dev/null
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_CONFIG_DIRS="$home/machine" XDG_DATA_HOME="$home/data" TMPDIR="$scratch" TESSARY_UI=gui \
    "$build/src/tessary-agent" x 428600 view "$http" screenshots true false /projects/ "plan-$suffix.odt" true \
    >"$scratch/agent-download-$suffix.out" 2>&1 &
  agent_pid=$!
  window=$(wait_for_window "$caption")
  sleep 2.2  # the listing, the refused stream, then a block and a half
  photograph "$window" "agent-download-window-$suffix"
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=""
  curl -fsS -X DELETE "http://$control/control/faults" >/dev/null
  curl -fsS -d '' "http://$control/control/fault?kind=delay&command=tessary_dir&count=1000&delay_ms=500" >/dev/null
done

echo "Pictures in $out:"
ls "$out"
