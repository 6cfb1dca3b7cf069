#!/usr/bin/env bash
# Payment status under load: VIEWERS viewers each asking GET /api/votes/{id} every 500 ms (wrk) while
# webhook confirmations arrive at RATE a second, with the server's shipped defaults. Prints the
# status answers' p50/p99 and fails on any socket error or answer other than 200. Loopback only.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server} # another build's server, to compare two versions
VIEWERS=${VOXA_BENCH_VIEWERS:-2000}
RATE=${VOXA_BENCH_CONFIRM_RATE:-1000}
SECONDS_RUN=${VOXA_BENCH_POLL_SECONDS:-20}

command -v wrk >/dev/null || { echo "wrk ausente: rode scripts/bootstrap"; exit 1; }
ulimit -n $((VIEWERS + 1000)) 2>/dev/null || ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$root/bench/voxaServerCommon.sh"

SIM=$(free_port)
"$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim.log" 2>&1 &
pids+=($!)
wait_line "$work/sim.log" 'ouvindo em' || exit 1

# Only what a run on this machine needs beside the defaults: ports, a scratch data folder, the simulator.
data=$work/data
printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
PORT=$(free_port)
ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" --data-dir "$data" \
  --asaas-url "http://127.0.0.1:$SIM/v3" >"$work/server.log" 2>&1 &
pids+=($!)
wait_line "$work/server.log" 'ouvindo em' || exit 1
open_hour_round "$PORT"

payments=$((RATE * SECONDS_RUN))
((payments < VIEWERS)) && payments=$VIEWERS
echo "-- $VIEWERS viewers polling every 500 ms for ${SECONDS_RUN} s, confirmations at $RATE/s (shipped defaults; the access log, on by default, goes to a file)"
echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$load" pay "$PORT" "$payments" 32 "$work/ids" | sed 's/^/   /' || exit 1
head -n "$VIEWERS" "$work/ids" >"$work/polled"

ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$load" webhooks "$PORT" "$SIM" "$RATE" "$SECONDS_RUN" 16 >"$work/webhooks" &
hooks=$!
VOXA_POLL_IDS=$work/polled wrk -t2 -c"$VIEWERS" -d"${SECONDS_RUN}s" --timeout 5s -s "$root/bench/votePoll.lua" \
  "http://127.0.0.1:$PORT" >"$work/wrk" 2>&1
wait "$hooks"
hooks_status=$?
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '^(poll_|confirmations_|webhook_)' "$work/wrk" "$work/webhooks" -h
grep -q '^poll_p99_ms' "$work/wrk" || { cat "$work/wrk"; exit 1; }
bad=$(awk '/^poll_(non200|socket_errors)/ { n += $2 } END { print n + 0 }' "$work/wrk")
if ((bad > 0 || hooks_status != 0)); then
  echo "   FALHOU: $bad respostas de status com erro ou fora de 200; webhooks: saída $hooks_status"
  exit 1
fi
