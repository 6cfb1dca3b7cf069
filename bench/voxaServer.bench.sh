#!/usr/bin/env bash
# Vote server against its targets, side by side in one run: event fan-out (delivery p50/p99 and memory
# per open stream), confirmations per second with streams attached, and plain requests against a bare
# Beast server. All traffic stays on 127.0.0.0/8.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server}  # another build's server, to compare two versions in one run
STREAMS=${VOXA_BENCH_STREAMS:-50000}
CONFIRM_STREAMS=${VOXA_BENCH_CONFIRM_STREAMS:-10000}
SECONDS_EACH=${VOXA_BENCH_SECONDS:-5}
PAYMENTS=${VOXA_BENCH_PAYMENTS:-10000}

# One descriptor per stream in each process, plus slack; where the hard limit is lower, fewer streams.
ulimit -n $((STREAMS + 1000)) 2>/dev/null || ulimit -n "$(ulimit -Hn)"
limit=$(ulimit -n)
if ((STREAMS + 1000 > limit)); then
  echo "(limite de descritores $limit nesta máquina: $((limit - 1000)) conexões em vez de $STREAMS)"
  STREAMS=$((limit - 1000))
fi
((CONFIRM_STREAMS + 1000 <= limit)) || CONFIRM_STREAMS=$((limit - 1000))
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
wait_line() { for _ in $(seq 100); do grep -q 'ouvindo em' "$1" && return 0; sleep 0.1; done; cat "$1"; return 1; }

# The gateway simulator: charges wait to be paid, and the benchmark delivers their webhooks itself.
SIM=$(free_port)
"$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim.log" 2>&1 &
pids+=($!)
wait_line "$work/sim.log" || exit 1

# A fresh server with a round on air; sets PORT, PID and TOKEN.
start_server() {
  local data=$work/data-$1
  printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
  PORT=$(free_port)
  ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" \
    --data-dir "$data" --asaas-url "http://127.0.0.1:$SIM/v3" --access-log off --stream-queue 256 >"$work/server-$1.log" 2>&1 &
  PID=$!
  pids+=("$PID")
  wait_line "$work/server-$1.log" || return 1
  TOKEN=$(curl -s -XPOST "127.0.0.1:$PORT/admin/login" -d '{"email":"b@example.com","password":"senha-do-benchmark-123"}' |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).token))')
  curl -s -o /dev/null -XPOST -H "authorization: Bearer $TOKEN" "127.0.0.1:$PORT/admin/round" -d '{"durationMs":3600000}'
}

echo "-- fan-out: $STREAMS streams (target p99 <= 250 ms, <= 16 KiB per stream)"
start_server fanout && "$load" fanout "$PORT" "$TOKEN" "$PID" "$STREAMS" 20
kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null

echo "-- confirmations with $CONFIRM_STREAMS streams open (target >= 2000/s on SQLite)"
start_server confirm && ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$load" confirm "$PORT" "$SIM" "$TOKEN" \
  "$CONFIRM_STREAMS" "$PAYMENTS" 32
echo "   ($PAYMENTS pending payments made through checkout at the gateway simulator, then their webhooks)"

echo "-- plain requests against a bare Beast server (target >= 0.8x)"
BARE=$(free_port)
"$load" bare "$BARE" >"$work/bare.log" 2>&1 &
pids+=($!)
wait_line "$work/bare.log"
page=/
[[ $(curl -s -o /dev/null -w '%{http_code}' "127.0.0.1:$PORT/") == 200 ]] || page=/desktop.html
bare_rate=$("$load" requests "$BARE" / "$SECONDS_EACH" 32)
round_rate=$("$load" requests "$PORT" /api/round "$SECONDS_EACH" 32)
page_rate=$("$load" requests "$PORT" "$page" "$SECONDS_EACH" 32)
echo "bare_beast_per_s $bare_rate"
echo "api_round_per_s $round_rate ratio $(node -e "console.log(($round_rate/$bare_rate).toFixed(2))")"
echo "page ${page}_per_s $page_rate ratio $(node -e "console.log(($page_rate/$bare_rate).toFixed(2))")"
