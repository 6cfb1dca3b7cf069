#!/usr/bin/env bash
# Vote server against its targets, side by side in one run: event fan-out (delivery p50/p99 and memory
# per open stream), confirmations per second with streams attached, and plain requests against a bare
# Beast server answering the same bytes. All traffic stays on 127.0.0.0/8.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server}  # another build's server, to compare two versions in one run
STREAMS=${VOXA_BENCH_STREAMS:-50000}
CONFIRM_STREAMS=${VOXA_BENCH_CONFIRM_STREAMS:-10000}
SECONDS_EACH=${VOXA_BENCH_SECONDS:-5}
REPEATS=${VOXA_BENCH_REPEATS:-3}
PAYMENTS=${VOXA_BENCH_PAYMENTS:-10000}
VOTES=${VOXA_BENCH_VOTES:-20}
LISTENERS=${VOXA_BENCH_LISTENERS:-2}  # load-generator processes sharing the streams

# The server holds one descriptor per stream, plus slack; where the hard limit is lower, fewer streams.
ulimit -n $((STREAMS + 1000)) 2>/dev/null || ulimit -n "$(ulimit -Hn)"
limit=$(ulimit -n)
if ((STREAMS + 1000 > limit)); then
  echo "(limite de descritores $limit por processo nesta máquina: $((limit - 1000)) conexões em vez de $STREAMS)"
  STREAMS=$((limit - 1000))
fi
((CONFIRM_STREAMS + 1000 <= limit)) || CONFIRM_STREAMS=$((limit - 1000))
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

source "$root/bench/voxaServerCommon.sh"

# The gateway simulator: charges wait to be paid, and the benchmark delivers their webhooks itself.
SIM=$(free_port)
"$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim.log" 2>&1 &
pids+=($!)
wait_line "$work/sim.log" 'ouvindo em' || exit 1

# A fresh server with a round on air, its access log $2 (default off); sets PORT, PID and TOKEN.
start_server() {
  local data=$work/data-$1
  printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
  PORT=$(free_port)
  ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" \
    --data-dir "$data" --asaas-url "http://127.0.0.1:$SIM/v3" --access-log "${2:-off}" >"$work/server-$1.log" 2>&1 &
  PID=$!
  pids+=("$PID")
  wait_line "$work/server-$1.log" 'ouvindo em' || return 1
  TOKEN=$(curl -s -XPOST "127.0.0.1:$PORT/admin/login" -d '{"email":"b@example.com","password":"senha-do-benchmark-123"}' |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).token))')
  curl -s -o /dev/null -XPOST -H "authorization: Bearer $TOKEN" "127.0.0.1:$PORT/admin/round" -d '{"durationMs":3600000}'
}

echo "-- fan-out: $STREAMS streams from $LISTENERS processes, $VOTES votes 250 ms apart (target p99 <= 250 ms, <= 16 KiB per stream)"
if start_server fanout; then
  ports=()
  for ((i = 0; i < LISTENERS; ++i)); do ports+=("$PORT"); done
  MEMORY_PID=$PID fanout $((STREAMS / LISTENERS)) "${ports[@]}"
fi
kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null

echo "-- confirmations with $CONFIRM_STREAMS streams open (target >= 2000/s on SQLite)"
start_server confirm && ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$load" confirm "$PORT" "$SIM" "$TOKEN" \
  "$CONFIRM_STREAMS" "$PAYMENTS" 32
echo "   ($PAYMENTS pending payments made through checkout at the gateway simulator, then their webhooks)"
kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null

echo "-- plain requests against a bare Beast server answering the same bytes (target >= 0.8x; median of $REPEATS, ${SECONDS_EACH} s each)"
# The server keeps its access log, as in use; the bare server answers each path with the bytes
# this server answers it (the page as Brotli).
start_server plain on || exit 1
page=/
[[ $(curl -s -o /dev/null -w '%{http_code}' "127.0.0.1:$PORT/") == 200 ]] || page=/desktop.html
curl -s -o "$work/round.body" "127.0.0.1:$PORT/api/round"
curl -s -o "$work/page.body" -H 'accept-encoding: br' "127.0.0.1:$PORT$page"
BARE=$(free_port)
"$load" bare "$BARE" "/api/round=$work/round.body" "$page=$work/page.body" >"$work/bare.log" 2>&1 &
pids+=($!)
wait_line "$work/bare.log" 'ouvindo em'
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for ((r = 0; r < REPEATS; ++r)); do
  for path in /api/round "$page"; do
    bare_rate=$("$load" requests "$BARE" "$path" "$SECONDS_EACH" 32)
    rate=$("$load" requests "$PORT" "$path" "$SECONDS_EACH" 32)
    echo "$path $bare_rate $rate" >>"$work/rates"
  done
done
for path in /api/round "$page"; do
  awk -v p="$path" '$1 == p { printf "   %s bare %s server %s ratio %.2f\n", p, $2, $3, $3 / $2 }' "$work/rates"
  echo "${path}_ratio_median $(awk -v p="$path" '$1 == p { printf "%.2f\n", $3 / $2 }' "$work/rates" | median)"
done
