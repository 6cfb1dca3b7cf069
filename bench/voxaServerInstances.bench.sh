#!/usr/bin/env bash
# Webhook confirmations per second with streams open: the vote server on PostgreSQL with two
# instances beside its peer, SQLite with one, in one run, every server on its shipped defaults;
# then fan-out across the two instances (votes through the first, streams on both) beside the
# same on one SQLite instance.
# The client (bench/confirmLoad.mjs) counts errors, answers other than 200, closed streams and
# missed deliveries, and reads the round back from every instance: each paid vote must be
# credited exactly once. Any of those makes this script exit non-zero; a missed target is printed.
# The PostgreSQL cluster is a throw-away one, durable like a real one, that lives as long as this script.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server} # another build's server, to compare two versions in one run
STREAMS=${VOXA_BENCH_CONFIRM_STREAMS:-500}
PAYMENTS=${VOXA_BENCH_PAYMENTS:-2000}
CONNS=${VOXA_BENCH_CONNS:-32} # in all, shared out among the instances
TARGET=0.50
PER_INSTANCE=${VOXA_BENCH_STREAMS_PER_INSTANCE:-5000}
VOTES=${VOXA_BENCH_VOTES:-20}
FANOUT_TARGET_MS=300

ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
cluster=/tmp/voxa-bench-pg-$$
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  "$root/scripts/pg-cluster" stop "$cluster"
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/voxaServerCommon.sh"
ADMIN='{"email":"b@example.com","password":"senha-do-benchmark-123"}'
export ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000
failed=0

# A fresh gateway simulator for each measure, so that its charges are that measure's alone.
start_sim() {
  SIM=$(free_port)
  "$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim-$1.log" 2>&1 &
  pids+=($!)
  wait_line "$work/sim-$1.log" 'ouvindo em'
}

# Starts instance $1 with the storage option that follows (--data-dir or --database) and nothing
# else but its address and the simulator's; sets PORT.
start_instance() {
  local name=$1
  shift
  PORT=$(free_port)
  ASAAS_API_KEY=bench "$server" --port "$PORT" "$@" --asaas-url "http://127.0.0.1:$SIM/v3" >"$work/$name.log" 2>&1 &
  pids+=($!)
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

stop_all() {
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
}

# measure NAME PORTS: the client against the instances; prints its lines indented, sets RATE.
measure() {
  node "$root/bench/confirmLoad.mjs" "$2" "$SIM" "$TOKEN" "$STREAMS" "$PAYMENTS" "$CONNS" >"$work/$1.out" 2>&1 ||
    failed=1
  sed 's/^/   /' "$work/$1.out"
  RATE=$(sed -n 's/^confirmations_per_s //p' "$work/$1.out")
  RATE=${RATE:-0}
}

echo "-- confirmações por segundo, $STREAMS streams abertos, $PAYMENTS pagamentos, $CONNS conexões ao todo"
echo "   (servidor com as opções de fábrica; PostgreSQL com fsync e synchronous_commit ligados, os seus padrões)"

echo "-- SQLite, 1 instância"
start_sim sqlite || exit 1
set_password --data-dir "$work/sqlite"
start_instance sqlite --data-dir "$work/sqlite" || exit 1
open_round "$PORT"
measure sqlite "$PORT"
sqlite_rate=$RATE
stop_all

echo "-- PostgreSQL, 2 instâncias num só banco"
pg_url=$(PG_CLUSTER_DURABLE=1 "$root/scripts/pg-cluster" start "$cluster") || exit 1
psql -q "$pg_url" -c 'CREATE DATABASE confirm' || exit 1
pg_confirm=${pg_url%/postgres}/confirm
start_sim postgres || exit 1
set_password --database "$pg_confirm"
start_instance pg-a --database "$pg_confirm" || exit 1
A=$PORT
start_instance pg-b --database "$pg_confirm" || exit 1
B=$PORT
open_round "$A"
measure postgres "$A,$B"
pg_rate=$RATE
stop_all

# fanout_p99 NAME PORTS...: $PER_INSTANCE streams on each port, votes through the first; sets P99.
fanout_p99() {
  local name=$1
  shift
  fanout "$PER_INSTANCE" "$@" | sed 's/^/   /' || failed=1
  P99=$(sed -n 's/^delivery_p99_ms //p' "$work/fanout.result")
  cp "$work/fanout.result" "$work/fanout-$name.result"
}

echo "-- fan-out: $PER_INSTANCE streams em cada instância, $VOTES votos de teste pela primeira (meta p99 <= $FANOUT_TARGET_MS ms)"
echo "-- SQLite, 1 instância"
start_sim sqlite-fanout || exit 1
set_password --data-dir "$work/sqlite-fanout"
start_instance sqlite-fanout --data-dir "$work/sqlite-fanout" || exit 1
open_round "$PORT"
fanout_p99 sqlite "$PORT"
sqlite_p99=$P99
stop_all
echo "-- PostgreSQL, 2 instâncias num só banco"
psql -q "$pg_url" -c 'CREATE DATABASE fanout' || exit 1
start_sim postgres-fanout || exit 1
set_password --database "${pg_url%/postgres}/fanout"
start_instance pg-fanout-a --database "${pg_url%/postgres}/fanout" || exit 1
A=$PORT
start_instance pg-fanout-b --database "${pg_url%/postgres}/fanout" || exit 1
B=$PORT
open_round "$A"
fanout_p99 postgres "$A" "$B"
pg_p99=$P99
stop_all
echo "fanout_2_instances_p99_ms $pg_p99 = $(node -e "console.log((parseFloat('$pg_p99') / parseFloat('$sqlite_p99')).toFixed(2))")x sqlite_1_instance ($sqlite_p99 ms) — $(
  node -e "console.log(parseFloat('$pg_p99') <= $FANOUT_TARGET_MS ? 'meta' : 'abaixo da meta (<= $FANOUT_TARGET_MS ms)')"
)"

if ((sqlite_rate > 0 && pg_rate > 0)); then
  ratio=$(node -e "console.log(($pg_rate / $sqlite_rate).toFixed(2))")
  verdict=$(node -e "console.log($ratio >= $TARGET ? 'meta: >= ${TARGET}x' : 'abaixo da meta (>= ${TARGET}x)')")
  echo "postgresql_2_instances_confirmations_per_s $pg_rate = ${ratio}x sqlite_1_instance ($sqlite_rate/s) — $verdict"
else
  echo "postgresql_2_instances_confirmations_per_s $pg_rate, sqlite_1_instance $sqlite_rate: sem razão (uma medida falhou)"
  failed=1
fi
if ((failed)); then
  echo "FALHOU: erros, créditos errados, streams fechados ou entregas perdidas (acima)"
  exit 1
fi
