#!/usr/bin/env bash
# Checkout throughput: POST /api/votes through the vote server (shipped defaults) to the gateway
# simulator, every request a new viewer (own CPF, so each checkout also creates a customer). First
# with the simulator answering at once, then with 300 ms on every gateway call and 500 checkouts in
# flight. The peer is the simulator answering the same three calls sent straight to it, so the
# ratio shows what the server adds. Fails on any refused checkout or socket error. Loopback only.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load # not used here; the shared helpers ask for it
server=${VOXA_BENCH_SERVER:-$build/voxa-server} # another build's server, to compare two versions
SECONDS_RUN=${VOXA_BENCH_CHECKOUT_SECONDS:-5}
CONNECTIONS=${VOXA_BENCH_CHECKOUT_CONNECTIONS:-64}
SLOW_CONNECTIONS=500
LATENCY_MS=300
KEY=bench-sim-key

command -v wrk >/dev/null || { echo "wrk ausente: rode scripts/bootstrap"; exit 1; }
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$root/bench/voxaServerCommon.sh"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
failures=0
# run NAME PID LUA URL CONNECTIONS: wrk for SECONDS_RUN; keeps its figures in $work/NAME and the
# CPU the process PID used, in ms, as cpu_ms.
run() {
  local before after
  before=$(cpu_ticks "$2")
  wrk -t2 -c"$5" -d"${SECONDS_RUN}s" --timeout 10s -s "$root/bench/$3" "$4" >"$work/$1" 2>&1
  after=$(cpu_ticks "$2")
  echo "cpu_ms $(((after - before) * 1000 / $(getconf CLK_TCK)))" >>"$work/$1"
  grep -q '^p99_ms' "$work/$1" || { cat "$work/$1"; exit 1; }
  local bad
  bad=$(awk '$1 == "not_expected" || $1 == "socket_errors" { n += $2 } END { print n + 0 }' "$work/$1")
  if ((bad > 0)); then
    echo "   FALHOU ($1): $(field not_expected "$work/$1") respostas fora do esperado, $(field socket_errors "$work/$1") erros de conexão"
    failures=$((failures + bad))
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
meets() { awk -v v="$1" -v t="$2" -v dir="$3" 'BEGIN { ok = dir == "min" ? v >= t : v <= t; print ok ? "" : "  abaixo da meta" }'; }

"$build/voxa-pix-sim" --port 0 --api-key "$KEY" >"$work/sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
wait_line "$work/sim.log" 'ouvindo em' || exit 1
SIM=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log" | head -n 1)
sim_url=http://127.0.0.1:$SIM

# Only what a run on this machine needs beside the defaults: ports, a scratch data folder, the simulator.
data=$work/data
printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
PORT=$(free_port)
ASAAS_API_KEY=$KEY ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" --data-dir "$data" \
  --asaas-url "$sim_url/v3" >"$work/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
wait_line "$work/server.log" 'ouvindo em' || exit 1
open_hour_round "$PORT"

# The charge and the customer the direct calls name.
json_id() { node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).id))'; }
export VOXA_SIM_KEY=$KEY
VOXA_SIM_CUSTOMER=$(curl -s -H "access_token: $KEY" "$sim_url/v3/customers" -d '{"name":"Ana","cpfCnpj":"12345678909"}' | json_id)
VOXA_SIM_PAYMENT=$(curl -s -H "access_token: $KEY" "$sim_url/v3/payments" \
  -d "{\"customer\":\"$VOXA_SIM_CUSTOMER\",\"billingType\":\"PIX\",\"value\":5,\"dueDate\":\"2030-01-01\"}" | json_id)
export VOXA_SIM_CUSTOMER VOXA_SIM_PAYMENT

echo "-- checkout, simulador respondendo na hora: $CONNECTIONS conexões, ${SECONDS_RUN} s cada medida (padrões do servidor)"
echo "   carga antes: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) núcleos"
run direct "$sim_pid" voxaCheckoutSim.lua "$sim_url" "$CONNECTIONS"
run checkout "$server_pid" voxaCheckout.lua "http://127.0.0.1:$PORT" "$CONNECTIONS"
direct_rate=$(awk '$1 == "per_s" { printf "%.0f", $2 / 3 }' "$work/direct")
rate=$(field per_s "$work/checkout")
echo "   checkouts/s $rate ($(ratio "$rate" "$direct_rate")x o simulador direto, $direct_rate checkouts/s em 3 chamadas)$(meets "$rate" 1000 min)  meta >= 1000/s"
echo "   p50 $(field p50_ms "$work/checkout") ms, p99 $(field p99_ms "$work/checkout") ms (direto, por chamada: p99 $(field p99_ms "$work/direct") ms)"
echo "   CPU por checkout: servidor $(ratio "$(field cpu_ms "$work/checkout")" "$(field requests "$work/checkout")") ms; simulador direto $(ratio "$(field cpu_ms "$work/direct")" "$(awk '$1 == "requests" { print $2 / 3 }' "$work/direct")") ms por 3 chamadas"
echo "   recusados $(field not_expected "$work/checkout"), erros de conexão $(field socket_errors "$work/checkout")"

curl -s -o /dev/null -H "access_token: $KEY" "$sim_url/_sim/config" -d "{\"latencyMs\":$LATENCY_MS}"
echo "-- checkout com $LATENCY_MS ms em cada chamada ao gateway (simulador --latency-ms $LATENCY_MS): $SLOW_CONNECTIONS checkouts simultâneos"
run slow_direct "$sim_pid" voxaCheckoutSim.lua "$sim_url" "$SLOW_CONNECTIONS"
run slow "$server_pid" voxaCheckout.lua "http://127.0.0.1:$PORT" "$SLOW_CONNECTIONS"
ideal=$(awk '$1 == "p99_ms" { printf "%.1f", $2 * 3 }' "$work/slow_direct")
p99=$(field p99_ms "$work/slow")
echo "   p99 $p99 ms ($(ratio "$p99" "$ideal")x três chamadas diretas em sequência, $ideal ms)$(meets "$p99" 1500 max)  meta <= 1500 ms"
echo "   checkouts/s $(field per_s "$work/slow"), p50 $(field p50_ms "$work/slow") ms"
echo "   recusados $(field not_expected "$work/slow"), erros de conexão $(field socket_errors "$work/slow")"
echo "   carga depois: $(cut -d' ' -f1-3 /proc/loadavg)"
if grep -q 'voxa-server: ' "$work/server.log"; then
  echo "   erros no servidor:"
  grep 'voxa-server: ' "$work/server.log" | sort | uniq -c | sort -rn | head -n 5
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
