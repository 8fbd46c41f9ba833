#!/usr/bin/env bash
# The agent's document transfers against the curl command line doing the same work, side by side on
# one reference gateway on loopback (plain HTTP). Build first (cmake --build build); then
#   bench/transfer/run.sh [rounds]          (BUILD=<build folder>, default build)
# Prints every round and the medians, timed from the inside (tessary-transfer --time: the transfer
# alone, without the listing before it; curl's own time_total, or the sum of its requests):
#   streamed download of 40 MB             against one curl GET of the same URL
#   block-wise download of 200 MB          against one curl process sending the same requests
#   upload method 1 of 40 MB               against curl -F with the same fields
#   upload method 3 of 100 MB              against deflate + Base64 of the same blocks, then curl
#                                          posting the same form bodies
#   peak memory of a 1 GiB block-wise download and of a 1 GiB method-2 upload
# ONLY="streamed blocks upload1 upload3 memory" (any of them) runs those parts alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
build=${BUILD:-build}
transfer=$build/tools/transfer/tessary-transfer
gateway=$build/tools/gateway/tessary-gateway
encoder=$build/bench/transfer/tessary-encode-bench
for p in "$transfer" "$gateway" "$encoder"; do
  [[ -x $p ]] || { echo "build $p first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "the curl command line is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-transfer-bench-XXXXXX")
gateway_pid=
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
key=bench-key
mkdir -p "$work/docs/bench" "$work/tmp" "$work/config/tessary"

"$gateway" --root "$work/docs" --http 127.0.0.1:0 --session "$key=bench" >"$work/gateway.out" 2>&1 &
gateway_pid=$!
for _ in $(seq 200); do grep -q '^listening control ' "$work/gateway.out" && break; sleep 0.05; done
server=$(sed -n 's/^listening http //p' "$work/gateway.out" | head -n1)
control=$(sed -n 's/^listening control //p' "$work/gateway.out" | head -n1)
[[ -n "$server" && -n "$control" ]] || { cat "$work/gateway.out" >&2; exit 1; }
url="http://$server/vekto/gate.php"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" TESSARY_UI=headless
settings() {  # the agent's settings: no logs, plain HTTP known for the server, no address probe
  printf '[Software\\Tessary\\Settings]\nForceIpType=4\nAutoDetect=no\n%s\n[Software\\Tessary\\Domains\\%s]\nusessl=no\n' \
    "$1" "$server" >"$XDG_CONFIG_HOME/tessary/registry.ini"
}
local_copy() { echo "$XDG_DATA_HOME/tessary/bench/$1"; }

now() { date +%s%N; }
want() { [[ -z "${ONLY:-}" || " $ONLY " == *" $1 "* ]]; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }
# "<label> median: ..., ratio ...; best: ..., ratio ..." for the rounds in ours and theirs
report() {
  local o c bo bc
  o=$(median "${ours[@]}") c=$(median "${theirs[@]}") bo=$(best "${ours[@]}") bc=$(best "${theirs[@]}")
  echo "$1 median: agent $o ms, $2 $c ms, ratio $(ratio "$o" "$c"); best: agent $bo ms, $2 $bc ms," \
    "ratio $(ratio "$bo" "$bc") (target $3)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds_of() { sed -n 's/^seconds=\([0-9.]*\).*/\1/p' <<<"$1"; }
rss_of() { sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' <<<"$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
# A document of random bytes with every fourth megabyte repeated text, so compression has work to do.
document() {
  local file=$1 size=$2
  : >"$file"
  while (($(stat -c %s "$file") < size)); do
    head -c 3000000 /dev/urandom >>"$file"
    head -c 1000000 < <(yes 'Tessary document text, line after line.') >>"$file"
  done
  truncate -s "$size" "$file"
}
encode() { sed -e 's/%/%25/g' -e 's/\\/%5C/g' <<<"$1"; }
agent() { "$transfer" --time "$server" "$key" "${build_number:-428600}" "$@" 2>"$work/agent.err" || {
  cat "$work/agent.err" >&2; exit 1; }; }

document "$work/docs/bench/f40.bin" 40000000
f40=$(md5sum <"$work/docs/bench/f40.bin" | cut -c1-32)

# --- streamed download of 40 MB ------------------------------------------------------------------
if want streamed; then
settings ""
q="sessionkey=$key&command=tessary_get_blockcontent&file=$(encode '\bench\f40.bin')&file2=$(encode '\bench\f40.bin')"
q="$q&size=50000000&offset=0&downloadmethod=Blok"
# The agent also proves the file by its MD5; the second yardstick does that work too: curl's GET
# written to the file and hashed by md5sum at the same time (timed from the outside, so it also pays
# for starting the two programs).
ours=() theirs=() hashed=()
for round in $(seq "$rounds"); do
  rm -f "$(local_copy f40.bin)"
  line=$(agent get '\bench\' f40.bin)
  [[ "$(md5sum <"$(local_copy f40.bin)" | cut -c1-32)" == "$f40" ]] || { echo "streamed download differs" >&2; exit 1; }
  ours+=("$(ms "$(seconds_of "$line")")")
  t=$(curl -s --noproxy '*' -o "$work/curl.out" -w '%{time_total}' "$url?$q")
  theirs+=("$(ms "$t")")
  start=$(now)
  digest=$(curl -s --noproxy '*' "$url?$q" | tee "$work/curl.out" | md5sum | cut -c1-32)
  end=$(now)
  [[ "$digest" == "$f40" ]] || { echo "curl | md5sum: other bytes" >&2; exit 1; }
  hashed+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')")
  echo "streamed 40 MB, round $round: agent ${ours[-1]} ms, curl GET ${theirs[-1]} ms," \
    "curl GET | tee | md5sum ${hashed[-1]} ms"
done
report "streamed 40 MB" "curl GET" 1.2
theirs=("${hashed[@]}")
report "streamed 40 MB" "curl GET | tee | md5sum" 1.2
fi

# --- block-wise download of 200 MB ---------------------------------------------------------------
if want blocks; then
block=2500000
size=200000000
document "$work/docs/bench/f200.bin" "$size"
f200=$(md5sum <"$work/docs/bench/f200.bin" | cut -c1-32)
settings "UploadLimit=$((block / 2 * 3))"
name=$(encode '\bench\f200.bin')
{
  printf 'url = "%s"\ndata = "sessionkey=%s&command=tessary_get_blockcontent&file=%s&file2=%s&size=100000&offset=0"\n' \
    "$url" "$key" "$name" "$name"
  printf 'next\nurl = "%s"\ndata = "sessionkey=%s&command=tessary_get_size&file=%s"\n' "$url" "$key" "$name"
  for ((offset = 0; offset < size; offset += block)); do
    for command in tessary_get_blockmd5 tessary_get_blockcontent; do
      printf 'next\nurl = "%s"\ndata = "sessionkey=%s&command=%s&file=%s&size=%d&offset=%d"\n' \
        "$url" "$key" "$command" "$name" "$block" "$offset"
    done
  done
} >"$work/blocks.config"
ours=() theirs=()
for round in $(seq "$rounds"); do
  rm -f "$(local_copy f200.bin)"
  line=$(agent get '\bench\' f200.bin)
  [[ "$(md5sum <"$(local_copy f200.bin)" | cut -c1-32)" == "$f200" ]] || { echo "block download differs" >&2; exit 1; }
  ours+=("$(ms "$(seconds_of "$line")")")
  start=$(now)
  curl -s --noproxy '*' -H 'Expect:' -K "$work/blocks.config" >"$work/curl.out"
  end=$(now)
  theirs+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')")
  echo "block-wise 200 MB, round $round: agent ${ours[-1]} ms, one curl process, same $((2 + 2 * size / block)) requests ${theirs[-1]} ms"
done
report "block-wise 200 MB" "one curl process" 1.5
rm -f "$work/docs/bench/f200.bin" "$(local_copy f200.bin)" "$work/curl.out"
fi

# --- upload method 1 of 40 MB --------------------------------------------------------------------
if want upload1; then
settings ""
mkdir -p "$(dirname "$(local_copy up40.bin)")"
cp "$work/docs/bench/f40.bin" "$(local_copy up40.bin)"
ours=() theirs=()
for round in $(seq "$rounds"); do
  curl -s -X DELETE "http://$control/control/document?name=$(encode '\bench\up40.bin')" >/dev/null
  line=$(agent put '\bench\' up40.bin)
  ours+=("$(ms "$(seconds_of "$line")")")
  curl -s -X DELETE "http://$control/control/document?name=$(encode '\bench\up40.bin')" >/dev/null
  t=$(curl -s --noproxy '*' -H 'Expect:' -o /dev/null -w '%{time_total}' -F "sessionkey=$key" -F command=tessary_upload \
    -F 'file=\bench\up40.bin' -F "filedata=@$(local_copy up40.bin);type=application/msword" "$url")
  theirs+=("$(ms "$t")")
  echo "upload method 1 40 MB, round $round: agent ${ours[-1]} ms, curl -F ${theirs[-1]} ms"
done
report "upload method 1 40 MB" "curl -F" 1.2
fi

# --- upload method 3 of 100 MB -------------------------------------------------------------------
if want upload3; then
# Build 428500 has no whole-file upload; one refused block of method 2 leads to method 3 with
# FailureCount 1, so its blocks are 1,250,000 bytes.
document "$(local_copy up100.bin)" 100000000
ours=() theirs=()
for round in $(seq "$rounds"); do
  curl -s -X DELETE "http://$control/control/document?name=$(encode '\bench\up100.bin')" >/dev/null
  curl -s -X POST "http://$control/control/fault?kind=status&command=tessary_put&count=1" >/dev/null
  line=$(build_number=428500 agent put '\bench\' up100.bin)
  ours+=("$(ms "$(seconds_of "$line")")")
  # The yardstick: the same blocks deflated and Base64-encoded (timed inside the encoder), then curl
  # posting the same form bodies in one process.
  encoded=$("$encoder" "$(local_copy up100.bin)" 1250000 "$key" '\bench\up100.bin' "$url" "$work/put.config")
  start=$(now)
  curl -s --noproxy '*' -H 'Expect:' -K "$work/put.config" >/dev/null
  end=$(now)
  theirs+=("$(awk -v e="$(seconds_of "$encoded")" -v ns=$((end - start)) 'BEGIN { printf "%.1f", e * 1000 + ns / 1e6 }')")
  echo "upload method 3 100 MB, round $round: agent ${ours[-1]} ms, encode + curl ${theirs[-1]} ms"
done
report "upload method 3 100 MB" "encode + curl" 1.3
rm -f "$work/put.config" "$work/put."*.body
fi

# --- peak memory with 1 GiB ----------------------------------------------------------------------
if want memory; then
gib=$((1024 * 1024 * 1024))
head -c "$gib" /dev/urandom >"$work/docs/bench/f1g.bin"
settings "UploadLimit=3750000"
line=$(agent get '\bench\' f1g.bin)
echo "block-wise download 1 GiB: $(ms "$(seconds_of "$line")") ms, peak memory $(rss_of "$line") KiB (target 65536)"
mv "$(local_copy f1g.bin)" "$(local_copy up1g.bin)"
rm -f "$work/docs/bench/f1g.bin"
settings ""
line=$(build_number=428500 agent put '\bench\' up1g.bin)
echo "method-2 upload 1 GiB: $(ms "$(seconds_of "$line")") ms, peak memory $(rss_of "$line") KiB (target 65536)"
fi
