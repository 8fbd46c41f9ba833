#!/usr/bin/env bash
# Round trips of a block-wise download over HTTPS through a relay that delays every piece of data by
# a fixed time each way (tools/relay; this kernel has no netem). Build first; then
#   bench/latency/run.sh [delay in ms each way, default 10] [rounds, default 3]   (BUILD=<build folder>)
# The agent lists and downloads a 10 MB document block-wise (blocks of 2,500,000 bytes) through the
# relay, and the same directly; the target is
#   time through the relay <= (requests + 3) x round trip + time without the relay.
# Also reported: the requests the gateway served and the connections they came on (from its
# journal), and the connections the relay accepted.
set -euo pipefail
cd "$(dirname "$0")/../.."
delay=${1:-10}
rounds=${2:-3}
build=${BUILD:-build}
transfer=$build/tools/transfer/tessary-transfer
gateway=$build/tools/gateway/tessary-gateway
relay=$build/tools/relay/tessary-relay
for p in "$transfer" "$gateway" "$relay"; do
  [[ -x $p ]] || { echo "build $p first" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "openssl is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-latency-bench-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/docs/bench" "$work/tmp" "$work/config/tessary"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
head -c 10000000 /dev/urandom >"$work/docs/bench/f10.bin"

wait_for() {  # file, pattern
  for _ in $(seq 200); do grep -q "$2" "$1" && return; sleep 0.05; done
  cat "$1" >&2
  exit 1
}
"$gateway" --root "$work/docs" --https 127.0.0.1:0 --cert "$work/cert.pem" --key "$work/key.pem" \
  --session bench-key=bench --control 127.0.0.1:0 >"$work/gateway.out" 2>&1 &
pids+=($!)
wait_for "$work/gateway.out" '^listening control '
direct=$(sed -n 's/^listening https //p' "$work/gateway.out")
control=$(sed -n 's/^listening control //p' "$work/gateway.out")
"$relay" --listen 127.0.0.1:0 --target "$direct" --delay-ms "$delay" >"$work/relay.out" 2>&1 &
pids+=($!)
wait_for "$work/relay.out" '^listening '
relayed=$(sed -n 's/^listening //p' "$work/relay.out")

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" TESSARY_UI=headless
printf '[Software\\Tessary\\Settings]\nForceIpType=4\nAutoDetect=no\nTlsCaFile=%s\nUploadLimit=3750000\n' \
  "$work/cert.pem" >"$XDG_CONFIG_HOME/tessary/registry.ini"
run() {  # server -> "total_seconds requests connections"
  rm -rf "$XDG_DATA_HOME"
  curl -s -X DELETE "http://$control/control/journal" >/dev/null
  local line
  line=$("$transfer" --time "$1" bench-key 428600 get '\bench\' f10.bin 2>"$work/agent.err") || {
    cat "$work/agent.err" >&2
    exit 1
  }
  cmp -s "$XDG_DATA_HOME/tessary/bench/f10.bin" "$work/docs/bench/f10.bin" || { echo "the copy differs" >&2; exit 1; }
  local journal
  journal=$(curl -s "http://$control/control/journal")
  echo "$(sed -n 's/.*total_seconds=\([0-9.]*\).*/\1/p' <<<"$line")" \
    "$(grep -c '^status	200' <<<"$journal")" "$(grep '^connection	' <<<"$journal" | sort -u | wc -l)"
}

rtt=$(awk -v d="$delay" 'BEGIN { print 2 * d / 1000 }')
echo "relay $relayed -> gateway $direct, delay $delay ms each way (round trip $((2 * delay)) ms), 10 MB block-wise"
beyond=()
for round in $(seq "$rounds"); do
  before=$(grep -c '^connection ' "$work/relay.out" || true)
  read -r t_relay requests connections <<<"$(run "$relayed")"
  after=$(grep -c '^connection ' "$work/relay.out" || true)
  read -r t_direct _ _ <<<"$(run "$direct")"
  awk -v r="$t_relay" -v d="$t_direct" -v n="$requests" -v rtt="$rtt" -v c="$connections" -v rc=$((after - before)) \
    -v round="$round" 'BEGIN {
      bound = (n + 3) * rtt + d
      printf "round %d: %d requests on %d connection(s) (the relay accepted %d); through the relay %.1f ms," \
        " directly %.1f ms; %.1f round trips beyond the direct time; bound %.1f ms: %s\n",
        round, n, c, rc, r * 1000, d * 1000, (r - d) / rtt, bound * 1000, (r <= bound ? "met" : "NOT met") }'
  beyond+=("$(awk -v r="$t_relay" -v d="$t_direct" -v rtt="$rtt" 'BEGIN { printf "%.1f", (r - d) / rtt }')")
  last_requests=$requests
done
printf '%s\n' "${beyond[@]}" | sort -g | awk -v n="$last_requests" '{ a[NR] = $1 } END {
  m = a[int((NR + 1) / 2)]
  printf "median: %.1f round trips beyond the direct time for %d requests (bound %d): %s\n", m, n, n + 3,
    (m <= n + 3 ? "met" : "NOT met") }'
