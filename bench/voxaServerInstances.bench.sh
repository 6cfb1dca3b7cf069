#!/usr/bin/env bash
# The vote server on PostgreSQL with several instances, beside SQLite with one, in one run:
# fan-out across two instances (votes confirmed through one, delivery p50/p99 on every stream of
# both) and confirmations per second. A throw-away PostgreSQL cluster lives as long as this script.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server}  # another build's server, to compare two versions in one run
PER_INSTANCE=${VOXA_BENCH_INSTANCE_STREAMS:-25000}
VOTES=${VOXA_BENCH_VOTES:-20}
CONFIRM_STREAMS=${VOXA_BENCH_CONFIRM_STREAMS:-2000}

# Each instance and each listening process holds one descriptor per stream; the hard limit caps both.
ulimit -n "$(ulimit -Hn)"
limit=$(ulimit -n)
if ((PER_INSTANCE + 1000 > limit)); then
  echo "(limite de descritores $limit por processo nesta máquina: $((limit - 1000)) conexões por instância em vez de $PER_INSTANCE)"
  PER_INSTANCE=$((limit - 1000))
fi
work=$(mktemp -d)
cluster=/tmp/voxa-bench-pg-$$
pids=()
sim_pid=
cleanup() {
  for pid in "${pids[@]}" $sim_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  "$root/scripts/pg-cluster" stop "$cluster"
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/voxaServerCommon.sh"
ADMIN='{"email":"b@example.com","password":"senha-do-benchmark-123"}'

# Starts instance $1 with the storage options that follow (--data-dir or --database); sets PORT and PID.
start_instance() {
  local name=$1
  shift
  PORT=$(free_port)
  ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" "$@" \
    --asaas-url "http://127.0.0.1:$SIM/v3" --access-log off --threads 2 >"$work/$name.log" 2>&1 &
  PID=$!
  pids+=("$PID")
  wait_line "$work/$name.log" 'ouvindo em'
}

# Signs in and puts an hour-long round on air; sets TOKEN.
open_round() {
  TOKEN=$(curl -s -XPOST "127.0.0.1:$1/admin/login" -d "$ADMIN" |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).token))')
  curl -s -o /dev/null -XPOST -H "authorization: Bearer $TOKEN" "127.0.0.1:$1/admin/round/restart" \
    -d '{"leftLabel":"22","rightLabel":"13","durationMs":3600000,"loop":false}'
}

set_password() { printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com "$@" >/dev/null; }

# The gateway simulator: charges wait to be paid, and the benchmark delivers their webhooks itself.
SIM=$(free_port)
# Kept apart from the instances: it outlives every stop_instances.
"$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_line "$work/sim.log" 'ouvindo em' || exit 1
PAYMENTS=${VOXA_BENCH_PAYMENTS:-4000}
export ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000

pg_url=$("$root/scripts/pg-cluster" start "$cluster") || exit 1
psql -q "$pg_url" -c 'CREATE DATABASE fanout' -c 'CREATE DATABASE confirm' || exit 1
pg_fanout=${pg_url%/postgres}/fanout
pg_confirm=${pg_url%/postgres}/confirm

stop_instances() {
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
}

echo "-- fan-out across 2 instances on PostgreSQL: 2 x $PER_INSTANCE streams, votes through the first (target p99 <= 300 ms)"
set_password --database "$pg_fanout"
start_instance a --database "$pg_fanout" && A=$PORT
start_instance b --database "$pg_fanout" && B=$PORT
open_round "$A"
fanout "$PER_INSTANCE" "$A" "$B"
stop_instances

echo "-- the same on SQLite with 1 instance: $PER_INSTANCE streams, for reference"
set_password --data-dir "$work/sqlite-fanout"
start_instance s --data-dir "$work/sqlite-fanout" && S=$PORT
open_round "$S"
fanout "$PER_INSTANCE" "$S"
stop_instances

echo "-- confirmations per second, $CONFIRM_STREAMS streams open: SQLite with 1 instance beside PostgreSQL with 2"
set_password --data-dir "$work/sqlite"
start_instance sqlite --data-dir "$work/sqlite" && S=$PORT
open_round "$S"
sqlite_rate=$("$load" confirm "$S" "$SIM" "$TOKEN" "$CONFIRM_STREAMS" "$PAYMENTS" 32 | sed -n 's/confirmations_per_s //p')
stop_instances

set_password --database "$pg_confirm"
start_instance c1 --database "$pg_confirm" && C1=$PORT
start_instance c2 --database "$pg_confirm" && C2=$PORT
open_round "$C1"
half=$((CONFIRM_STREAMS / 2))
# Each half of the payments through its own instance; both count into the same round.
"$load" confirm "$C1" "$SIM" "$TOKEN" "$half" $((PAYMENTS / 2)) 16 >"$work/c1" &
c1=$!
"$load" confirm "$C2" "$SIM" "$TOKEN" "$half" $((PAYMENTS / 2)) 16 >"$work/c2"
wait "$c1"
pg_rate=$(cat "$work/c1" "$work/c2" | awk '/confirmations_per_s/ { sum += $2 } END { print sum }')
echo "sqlite_1_instance_confirmations_per_s $sqlite_rate"
echo "postgresql_2_instances_confirmations_per_s $pg_rate ratio $(node -e "console.log(($pg_rate/$sqlite_rate).toFixed(2))")"
