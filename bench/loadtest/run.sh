#!/usr/bin/env bash
# The load test's cost per request against a curl loop over the same listing, side by side on one
# reference gateway on loopback. Build first (cmake --build build); usage: bench/loadtest/run.sh [N]
set -euo pipefail
cd "$(dirname "$0")/../.."
n=${1:-500}
build=${BUILD:-build}
agent=$build/src/tessary-agent
gateway=$build/tools/gateway/tessary-gateway
[[ -x $agent && -x $gateway ]] || { echo "build $agent and $gateway first" >&2; exit 1; }

work=$(mktemp -d)
gateway_pid=
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root/projects" "$work/config/tessary" "$work/tmp"
for i in $(seq 20); do printf 'document %s\n' "$i" >"$work/root/projects/doc$i.txt"; done

"$gateway" --root "$work/root" --http 127.0.0.1:0 --control off >"$work/gateway.out" 2>&1 &
gateway_pid=$!
for _ in $(seq 100); do grep -q '^listening http ' "$work/gateway.out" && break; sleep 0.1; done
server=$(sed -n 's/^listening http //p' "$work/gateway.out" | head -n1)

# The agent learns that the server speaks plain HTTP on its first request; start from there, as
# every later run does.
cat >"$work/config/tessary/registry.ini" <<INI
[Software\\Tessary\\Settings]
init=yes
ForceIpType=4
[Software\\Tessary\\Domains\\$server]
usessl=no
INI
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" TESSARY_UI=headless

# Yardsticks: a loop of curl commands (a process per request, as a script would do it), one curl
# process that sends the requests in a row with a new connection each, and one curl process that
# reuses one connection for all of them (as the agent does: the target is 1.3 times its cost).
config="$work/curl.config"
reuse="$work/curl-reuse.config"
for i in $(seq "$n"); do
  (( i > 1 )) && echo next
  printf 'url = "http://%s/vekto/gate.php"\ndata = "sessionkey=&command=tessary_dir&path=&file="\n' "$server"
  printf 'output = "/dev/null"\n'
done >"$reuse"
sed 's|^output = |header = "Connection: close"\noutput = |' "$reuse" >"$config"

now() { date +%s%N; }
per() { awk -v a="$1" -v b="$2" -v n="$n" 'BEGIN { printf "%d", (b - a) / n / 1000 }'; }
best_agent=999999999 best_loop=999999999 best_one=999999999 best_reuse=999999999
for round in 1 2 3; do
  t0=$(now)
  "$agent" x 428600 "loadtest$n" "$server" 2>/dev/null
  t1=$(now)
  for _ in $(seq "$n"); do
    curl -s -o /dev/null -d 'sessionkey=&command=tessary_dir&path=&file=' "http://$server/vekto/gate.php"
  done
  t2=$(now)
  curl -s -K "$config"
  t3=$(now)
  curl -s -K "$reuse"
  t4=$(now)
  a=$(per "$t0" "$t1") l=$(per "$t1" "$t2") o=$(per "$t2" "$t3") r=$(per "$t3" "$t4")
  echo "round $round: agent $a us/request, curl loop $l us/request, one curl process $o us/request," \
    "one curl process on one connection $r us/request"
  (( a < best_agent )) && best_agent=$a
  (( l < best_loop )) && best_loop=$l
  (( o < best_one )) && best_one=$o
  (( r < best_reuse )) && best_reuse=$r
done
awk -v a="$best_agent" -v l="$best_loop" -v o="$best_one" -v r="$best_reuse" 'BEGIN {
  printf "best: agent %d us, curl loop %d us (ratio %.2f), one curl process %d us (ratio %.2f),", a, l, a / l, o, a / o
  printf " one curl process on one connection %d us (ratio %.2f)\n", r, a / r }'

# The cost of a request alone: each process's time for n requests less its time for none (the agent's
# "loadtest0", whose start-up timer alone waits two ticks of 50 ms) or one (curl), over the requests.
head -n 3 "$reuse" >"$work/one.config"
best_agent=999999999 best_reuse=999999999
for round in 1 2 3; do
  t0=$(now)
  "$agent" x 428600 loadtest0 "$server" 2>/dev/null
  t1=$(now)
  "$agent" x 428600 "loadtest$n" "$server" 2>/dev/null
  t2=$(now)
  curl -s -K "$work/one.config"
  t3=$(now)
  curl -s -K "$reuse"
  t4=$(now)
  a=$(awk -v z=$((t1 - t0)) -v t=$((t2 - t1)) -v n="$n" 'BEGIN { printf "%d", (t - z) / n / 1000 }')
  r=$(awk -v z=$((t3 - t2)) -v t=$((t4 - t3)) -v n="$n" 'BEGIN { printf "%d", (t - z) / (n - 1) / 1000 }')
  echo "round $round, per request beyond the start: agent $a us, one curl process on one connection $r us"
  (( a < best_agent )) && best_agent=$a
  (( r < best_reuse )) && best_reuse=$r
done
awk -v a="$best_agent" -v r="$best_reuse" 'BEGIN {
  printf "best per request beyond the start: agent %d us, one curl process on one connection %d us (ratio %.2f, target 1.3)\n", a, r, a / r }'
