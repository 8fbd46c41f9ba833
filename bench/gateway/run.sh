#!/usr/bin/env bash
# Serves one document from tessary-gateway and from nginx (Debian's nginx-light, started here on
# loopback without root or daemon configuration) and compares them: one streamed GET of the whole
# file, and 2,500,000-byte blocks over one connection (gateway block requests against nginx range
# requests). Then the gateway's peak memory for a large and a small file.
#
#   bench/gateway/run.sh [SIZE_MIB] [SMALL_MIB]     defaults: 1024 and 64
#
# BUILD_DIR names the build folder (default: build-gateway beside this repository's top CMakeLists).
# Install nginx with TESSARY_BENCH_DEPS=1 scripts/install-deps.sh. Not run by CI.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-gateway}
gateway_bin=$build/tools/gateway/tessary-gateway
bench_bin=$build/bench/gateway/tessary_gateway_bench
size_mib=${1:-1024}
small_mib=${2:-64}
block=2500000
runs=3

for bin in "$gateway_bin" "$bench_bin"; do
  [[ -x $bin ]] || { echo "missing $bin: build with ninja -C $build tessary-gateway tessary_gateway_bench" >&2; exit 1; }
done
command -v nginx >/dev/null || { echo "nginx is missing: TESSARY_BENCH_DEPS=1 scripts/install-deps.sh" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tessary-gateway-bench-XXXXXX")
chmod 755 "$tmp"  # nginx workers may run as another user
nginx_pid=""
gateway_pid=""
cleanup() {
  [[ -n $gateway_pid ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

mkdir -p "$tmp/root" "$tmp/nginx"
echo "Creating ${size_mib} MiB and ${small_mib} MiB files of random bytes..." >&2
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$tmp/root/big.bin"
head -c $((small_mib * 1024 * 1024)) /dev/urandom >"$tmp/root/small.bin"
chmod 644 "$tmp/root/"*.bin

nginx_port=$(free_port)
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/root;
  }
}
CONF
nginx -p "$tmp/nginx" -e "$tmp/nginx/error.log" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!

start_gateway() {
  "$gateway_bin" --root "$tmp/root" --http 127.0.0.1:0 --control off --session bench=bench >"$tmp/gateway.out" &
  gateway_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening http ' "$tmp/gateway.out" 2>/dev/null && break
    sleep 0.05
  done
  gateway_port=$(sed -n 's/^listening http 127.0.0.1:\([0-9]*\)$/\1/p' "$tmp/gateway.out")
  [[ -n $gateway_port ]] || { echo "the gateway did not start" >&2; exit 1; }
}
stop_gateway() {
  kill "$gateway_pid"
  wait "$gateway_pid" 2>/dev/null || true
  gateway_pid=""
}
peak_kib() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# Best of $runs runs, in MB/s (10^6 bytes per second).
best() {
  local best=0 out mbps
  for _ in $(seq "$runs"); do
    out=$("$bench_bin" "$@") || { echo "benchmark run failed: $out" >&2; exit 1; }
    mbps=${out##*mbps=}
    best=$(awk -v a="$best" -v b="$mbps" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$best"
}

measure() {  # file, size in bytes -> sets stream_gw stream_ng blocks_gw blocks_ng
  local file=$1 bytes=$2
  local gate="http://127.0.0.1:$gateway_port/vekto/gate.php"
  local stream_url="$gate?sessionkey=bench&command=tessary_get_blockcontent&file=%5C$file&file2=%5C$file&size=$bytes&offset=0&downloadmethod=Blok"
  "$bench_bin" get "http://127.0.0.1:$nginx_port/$file" >/dev/null  # page cache warm-up
  stream_ng=$(best get "http://127.0.0.1:$nginx_port/$file")
  stream_gw=$(best get "$stream_url")
  blocks_ng=$(best range-blocks "http://127.0.0.1:$nginx_port/$file" "$bytes" "$block")
  blocks_gw=$(best gate-blocks "$gate" "\\$file" "$bytes" "$block")
}

ratio() { awk -v n="$1" -v g="$2" 'BEGIN { printf "%.2f", n / g }'; }

big_bytes=$((size_mib * 1024 * 1024))
small_bytes=$((small_mib * 1024 * 1024))

start_gateway
measure big.bin "$big_bytes"
big_peak=$(peak_kib "$gateway_pid")
nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
stop_gateway

start_gateway
s_stream_ng=$stream_ng s_stream_gw=$stream_gw s_blocks_ng=$blocks_ng s_blocks_gw=$blocks_gw
measure small.bin "$small_bytes"
small_peak=$(peak_kib "$gateway_pid")
stop_gateway
stream_ng=$s_stream_ng stream_gw=$s_stream_gw blocks_ng=$s_blocks_ng blocks_gw=$s_blocks_gw

echo
echo "File: ${size_mib} MiB, loopback, best of $runs runs (MB/s = 10^6 bytes per second)"
printf '%-34s %12s %12s %14s\n' "method" "nginx MB/s" "gateway MB/s" "nginx/gateway"
printf '%-34s %12s %12s %14s\n' "streamed GET (one request)" "$stream_ng" "$stream_gw" "$(ratio "$stream_ng" "$stream_gw")"
printf '%-34s %12s %12s %14s\n' "2,500,000-byte blocks" "$blocks_ng" "$blocks_gw" "$(ratio "$blocks_ng" "$blocks_gw")"
echo
echo "Gateway peak resident memory (VmHWM): ${big_peak} KiB after serving ${size_mib} MiB," \
  "${small_peak} KiB after serving ${small_mib} MiB"
[[ -n ${nginx_worker:-} ]] && echo "nginx worker peak resident memory: $(peak_kib "$nginx_worker") KiB"
