#!/usr/bin/env bash
# N_GetPageStream against the curl command line for the same request, in the same run.
#   bench/client/run.sh [build folder] [rounds]     from the source tree (default build folder: build)
#   <build>/bench/client/run.sh [rounds]            the copy beside the program
# Starts the reference gateway on loopback (plain HTTP) with a 10,000,000-byte document of random
# bytes, then alternates, round by round: the curl command line posting the same form body (once
# discarding the reply, once writing it to a file), and tessary-client-bench (the agent's own code)
# making one N_GetPageStream request, which holds the reply in memory. All are timed from the outside
# as whole processes, and from the inside as the request alone (curl's time_total, the program's own
# clock). Prints every round, the medians and their ratios (the target is 1.2 at most), then the
# program's warm per-request time over several requests in one process.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [[ -x "$here/tessary-client-bench" ]]; then
  build="$(cd "$here/../.." && pwd)"
  rounds="${1:-15}"
else
  build="${1:-$here/../../build}"
  rounds="${2:-15}"
fi
program="$build/bench/client/tessary-client-bench"
gateway="$build/tools/gateway/tessary-gateway"
for p in "$program" "$gateway"; do
  [[ -x "$p" ]] || { echo "missing $p (build targets tessary-client-bench and tessary-gateway)" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "the curl command line is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tessary-client-bench-XXXXXX")"
gateway_pid=""
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

size=10000000
key="bench-key"
name='\bench\block.bin'
mkdir -p "$work/docs/bench"
head -c "$size" /dev/urandom >"$work/docs/bench/block.bin"
reference="$(md5sum <"$work/docs/bench/block.bin" | cut -c1-32)"

"$gateway" --root "$work/docs" --http 127.0.0.1:0 --session "$key=bench" --control off >"$work/gateway.out" 2>&1 &
gateway_pid=$!
for _ in $(seq 1 200); do
  grep -q '^listening http ' "$work/gateway.out" && break
  kill -0 "$gateway_pid" 2>/dev/null || { cat "$work/gateway.out" >&2; exit 1; }
  sleep 0.05
done
server="$(sed -n 's/^listening http //p' "$work/gateway.out" | head -1)"
[[ -n "$server" ]] || { echo "the gateway did not start" >&2; cat "$work/gateway.out" >&2; exit 1; }
url="http://$server/vekto/gate.php"
body="$("$program" --body "$key" "$name" "$size")"

# Both clients fetch the same bytes: check once before timing.
got="$(curl -s --noproxy '*' --data-binary "$body" "$url" | md5sum | cut -c1-32)"
[[ "$got" == "$reference" ]] || { echo "curl fetched other bytes ($got, expected $reference)" >&2; exit 1; }
line="$("$program" --md5 "$server" "$key" "$name" "$size")"
[[ "$line" == *"md5=$reference" ]] || { echo "N_GetPageStream fetched other bytes ($line)" >&2; exit 1; }

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

curl_wall=() curl_req=() file_wall=() file_req=() ours_wall=() ours_req=()
echo "gateway: $url, document: $size bytes, rounds: $rounds"
for round in $(seq 1 "$rounds"); do
  start=$(now)
  line="$(curl -s --noproxy '*' -o /dev/null -w '%{http_code} %{size_download} %{time_total}' \
    -H 'Expect:' --data-binary "$body" "$url")"
  end=$(now)
  read -r code bytes seconds <<<"$line"
  [[ "$code" == 200 && "$bytes" == "$size" ]] || { echo "curl: status $code, $bytes bytes" >&2; exit 1; }
  curl_wall+=("$(ms $((end - start)))")
  curl_req+=("$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')")

  start=$(now)
  line="$(curl -s --noproxy '*' -o "$work/reply.bin" -w '%{http_code} %{size_download} %{time_total}' \
    -H 'Expect:' --data-binary "$body" "$url")"
  end=$(now)
  read -r code bytes seconds <<<"$line"
  [[ "$code" == 200 && "$bytes" == "$size" ]] || { echo "curl -o: status $code, $bytes bytes" >&2; exit 1; }
  file_wall+=("$(ms $((end - start)))")
  file_req+=("$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')")
  rm -f "$work/reply.bin"

  start=$(now)
  line="$("$program" "$server" "$key" "$name" "$size")"
  end=$(now)
  [[ "$line" == *"bytes=$size "* ]] || { echo "tessary-client-bench: $line" >&2; exit 1; }
  ours_wall+=("$(ms $((end - start)))")
  seconds="${line##*seconds=}"
  ours_req+=("$(awk -v s="${seconds%% *}" 'BEGIN { printf "%.1f", s * 1000 }')")
  echo "round $round: curl -o /dev/null ${curl_wall[-1]} ms (request ${curl_req[-1]} ms)," \
    "curl -o file ${file_wall[-1]} ms (request ${file_req[-1]} ms)," \
    "N_GetPageStream ${ours_wall[-1]} ms (request ${ours_req[-1]} ms)"
done

cw="$(median "${curl_wall[@]}")" cr="$(median "${curl_req[@]}")"
fw="$(median "${file_wall[@]}")" fr="$(median "${file_req[@]}")"
ow="$(median "${ours_wall[@]}")" orq="$(median "${ours_req[@]}")"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "median whole process: curl -o /dev/null $cw ms, curl -o file $fw ms, tessary-client-bench $ow ms;" \
  "ratios $(ratio "$ow" "$cw") and $(ratio "$ow" "$fw")"
echo "median request alone: curl -o /dev/null $cr ms, curl -o file $fr ms, N_GetPageStream $orq ms;" \
  "ratios $(ratio "$orq" "$cr") and $(ratio "$orq" "$fr")"
warm="$("$program" "$server" "$key" "$name" "$size" 10 | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | sort -g |
  awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] * 1000 }')"
echo "N_GetPageStream, 10 requests in one process: median $warm ms per request"
