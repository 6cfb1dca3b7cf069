#!/usr/bin/env bash
# Vote server against its peers, side by side in one run, with the server's shipped defaults:
#  - event fan-out against nginx + nchan as an SSE hub (delivery p50/p99 over every expected
#    delivery, memory per open stream, CPU per delivery), the same payloads at the same pace;
#  - durable confirmations per second with streams open, every stream seeing every vote.
# Fails on any missed delivery, closed stream, connection error or answer other than 200; a target
# missed is printed beside its figure. All traffic stays on 127.0.0.0/8.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
load=$build/bench/server_load
server=${VOXA_BENCH_SERVER:-$build/voxa-server} # another build's server, to compare two versions in one run
read -ra SIZES <<<"${VOXA_BENCH_FANOUT_STREAMS-2000 5000 10000 19000}" # set empty: no fan-out
CONFIRM_STREAMS=${VOXA_BENCH_CONFIRM_STREAMS:-10000}
PAYMENTS=${VOXA_BENCH_PAYMENTS:-10000}
REFERENCE_PAYMENTS=${VOXA_BENCH_REFERENCE_PAYMENTS:-3000}
VOTES=${VOXA_BENCH_VOTES:-20}
LISTENERS=${VOXA_BENCH_LISTENERS:-2} # load-generator processes sharing the streams
NCHAN_MODULE=/usr/lib/nginx/modules/ngx_nchan_module.so

# The server (and each hub worker) holds one descriptor per stream, plus slack.
ulimit -n "$(ulimit -Hn)"
limit=$(ulimit -n)
work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as another user
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$root/bench/voxaServerCommon.sh"
status=0
if ! command -v nginx >/dev/null || [[ ! -e $NCHAN_MODULE ]]; then
  echo "nginx ou o módulo nchan ausente: rode scripts/bootstrap"
  exit 1
fi

# A fresh gateway simulator (its charges are the next confirmation burst); sets SIM. Charges wait
# to be paid, and the benchmark delivers their webhooks itself.
start_sim() {
  SIM=$(free_port)
  "$build/voxa-pix-sim" --port "$SIM" --api-key bench >"$work/sim-$SIM.log" 2>&1 &
  pids+=($!)
  wait_line "$work/sim-$SIM.log" 'ouvindo em'
}
start_sim || exit 1

# A fresh server with a round on air; sets PORT, PID and TOKEN. Beside the shipped defaults only
# what a run needs: its port, a scratch data folder and the simulator's address.
start_server() {
  local data=$work/data-$1
  printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
  PORT=$(free_port)
  ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" \
    --data-dir "$data" --asaas-url "http://127.0.0.1:$SIM/v3" >"$work/server-$1.log" 2>&1 &
  PID=$!
  pids+=("$PID")
  wait_line "$work/server-$1.log" 'ouvindo em' || return 1
  open_hour_round "$PORT"
}

# nginx + nchan on loopback with its own configuration: one channel, published at /pub and
# subscribed as EventSource at /sub; sets NCHAN_PORT and NCHAN_PIDS (the master and its workers).
start_nchan() {
  local dir=$work/nchan
  mkdir -p "$dir"
  NCHAN_PORT=$(free_port)
  cat >"$dir/nginx.conf" <<CONF
load_module $NCHAN_MODULE;
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/error.log;
worker_rlimit_nofile $limit;
events { worker_connections $((limit - 100)); }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$NCHAN_PORT;
    location = /pub { nchan_publisher; nchan_channel_id votes; }
    location = /sub { nchan_subscriber eventsource; nchan_channel_id votes; }
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' 2>>"$dir/error.log" &
  NCHAN_PID=$!
  pids+=("$NCHAN_PID")
  for _ in $(seq 100); do
    curl -s -o /dev/null "127.0.0.1:$NCHAN_PORT/pub" && break
    sleep 0.1
  done
  read -ra NCHAN_PIDS <<<"$NCHAN_PID $(pgrep -P "$NCHAN_PID" | tr '\n' ' ')"
}

result() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "perdida" || b == "perdida" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

echo "-- fan-out against nginx + nchan (SSE hub), $VOTES votes 250 ms apart, streams from $LISTENERS processes"
echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; server with its shipped defaults (--threads, --stream-backlog-bytes, access log on)"
for streams in "${SIZES[@]}"; do
  if ((streams + 1000 > limit)); then
    echo "   (limite de descritores $limit por processo nesta máquina: $((limit - 1000)) fluxos em vez de $streams)"
    streams=$((limit - 1000))
  fi
  per=$((streams / LISTENERS))
  streams=$((per * LISTENERS))
  ports=()

  echo "-- $streams streams: voxa-server"
  start_server "fanout-$streams" || exit 1
  for ((i = 0; i < LISTENERS; ++i)); do ports+=("$PORT"); done
  MEMORY_PIDS=$PID fanout "$per" "${ports[@]}" | sed 's/^/   /' || status=1
  cp "$work/fanout.result" "$work/ours"
  kill "$PID" 2>/dev/null
  wait "$PID" 2>/dev/null

  echo "-- $streams streams: nginx + nchan"
  start_nchan
  ports=()
  for ((i = 0; i < LISTENERS; ++i)); do ports+=("$NCHAN_PORT"); done
  MEMORY_PIDS="${NCHAN_PIDS[*]}" FANOUT_PATH=/sub FANOUT_PUBLISH=/pub fanout "$per" "${ports[@]}" | sed 's/^/   /' || status=1
  cp "$work/fanout.result" "$work/peer"
  kill "$NCHAN_PID" 2>/dev/null
  wait "$NCHAN_PID" 2>/dev/null

  for key in delivery_p50_ms delivery_p99_ms memory_per_stream_kib cpu_us_per_delivery; do
    ours=$(result "$key" "$work/ours")
    peer=$(result "$key" "$work/peer")
    r=$(ratio "$ours" "$peer")
    note=""
    if [[ $key == delivery_p99_ms || $key == memory_per_stream_kib ]]; then
      note="(meta < 1.00x)"
      if [[ $r == - ]] || awk -v r="$r" 'BEGIN { exit !(r >= 1) }'; then note="(meta < 1.00x: abaixo da meta)"; fi
    fi
    printf '   fanout_%s_%s %sx nchan (voxa %s, nchan %s; menor é melhor) %s\n' "$streams" "$key" "$r" "$ours" "$peer" "$note"
  done
  printf '   fanout_%s_missed voxa %s nchan %s\n' "$streams" "$(result missed "$work/ours")" "$(result missed "$work/peer")"
done

# confirm NAME STREAMS PAYMENTS: a burst on a fresh server and simulator; prints its lines, and the
# rate as the last line.
confirm() {
  start_sim && start_server "$1" || return 1
  ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$load" confirm "$PORT" "$SIM" "$TOKEN" "$2" "$3" 32 >"$work/$1" 2>&1
  local failed=$?
  sed 's/^/   /' "$work/$1"
  kill "$PID" 2>/dev/null
  wait "$PID" 2>/dev/null
  return $failed
}

echo "-- durable confirmations with $CONFIRM_STREAMS streams open (target >= 5000/s; shipped durable commits: --full-sync on)"
if ((CONFIRM_STREAMS + 1000 > limit)); then
  echo "   (limite de descritores $limit por processo nesta máquina: $((limit - 1000)) fluxos em vez de $CONFIRM_STREAMS)"
  CONFIRM_STREAMS=$((limit - 1000))
fi
echo "   ($PAYMENTS pending payments made through checkout at the gateway simulator, then their webhooks, 32 connections)"
confirm confirm "$CONFIRM_STREAMS" "$PAYMENTS" || status=1
rate=$(result confirmations_per_s "$work/confirm")
# The same burst's commits with no stream to feed: what the disk and the store allow on their own.
echo "-- for reference, $REFERENCE_PAYMENTS durable confirmations with no stream open"
confirm reference 0 "$REFERENCE_PAYMENTS" || status=1
alone=$(result confirmations_per_s "$work/reference")
awk -v r="${rate:-0}" -v a="${alone:-0}" 'BEGIN {
  printf "   confirmations_per_s %s: %.2fx the target of 5000/s%s; %.2fx the rate with no stream open (%s/s)\n",
    r, r / 5000, (r >= 5000) ? "" : " (abaixo da meta)", a ? r / a : 0, a }'
if ((status != 0)); then
  echo "FALHOU: entregas perdidas, fluxos fechados ou erros (veja acima)"
  exit 1
fi
