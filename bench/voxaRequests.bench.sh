#!/usr/bin/env bash
# Plain requests against nginx serving the same bytes and headers, in one run, with wrk as the
# client: `GET /api/round` and the page `/` as Brotli. Two pairings: nginx with one worker against
# the server with one thread, and nginx `auto` against the server as shipped. Prints requests/s as
# a ratio to nginx, p99, CPU per request of each, and the errors and non-2xx answers wrk counted
# (any of them fails the run). All traffic stays on 127.0.0.0/8.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=${VOXA_BENCH_SERVER:-$root/build/voxa-server} # another build's server, to compare two versions in one run
SECONDS_EACH=${VOXA_BENCH_SECONDS:-5}
REPEATS=${VOXA_BENCH_REPEATS:-3}
CONNECTIONS=${VOXA_BENCH_CONNECTIONS:-64}
TICKS=$(getconf CLK_TCK)

work=$(mktemp -d)
chmod 755 "$work" # nginx's workers read the answers as its unprivileged user
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failed=0

for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || {
    echo "falta $tool (scripts/bootstrap instala)"
    exit 1
  }
done
[[ -x $server ]] || {
  echo "falta $server (cmake --build build --target voxa-server)"
  exit 1
}

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
# Waits up to 20 s for a line matching $2 in the file $1.
wait_line() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$1"
  return 1
}
# CPU time in ticks of the processes given, threads included.
cpu_ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    # Fields after the command name, which may hold spaces: utime and stime are the 14th and 15th.
    read -ra fields <<<"$(sed 's/^.*) //' "/proc/$pid/stat")" || continue
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

access_default=$("$server" --help | sed -n 's/.*--access-log.*(padrão: \(.*\))/\1/p')
threads_default=$("$server" --help | sed -n 's/.*--threads N.*(padrão: \(.*\))/\1/p')

# The server with a round on air, as shipped but for the threads given in $2 ("" for the default); sets PORT and PID.
start_server() {
  local data=$work/data-$1
  printf 'senha-do-benchmark-123\n' | "$server" admin-password --email b@example.com --data-dir "$data" >/dev/null
  PORT=$(free_port)
  local thread_args=()
  [[ -n $2 ]] && thread_args=(--threads "$2")
  ASAAS_API_KEY=bench ASAAS_WEBHOOK_TOKEN=bench-webhook-token-0000 "$server" --port "$PORT" --data-dir "$data" \
    "${thread_args[@]}" >"$work/server-$1.log" 2>/dev/null &
  PID=$!
  pids+=("$PID")
  wait_line "$work/server-$1.log" 'ouvindo em' || return 1
  local token
  token=$(curl -s -XPOST "127.0.0.1:$PORT/admin/login" -d '{"email":"b@example.com","password":"senha-do-benchmark-123"}' |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).token))')
  curl -s -o /dev/null -XPOST -H "authorization: Bearer $token" "127.0.0.1:$PORT/admin/round" -d '{"durationMs":3600000}'
}

# nginx's headers for one path: those the server sent, but for the ones nginx writes itself.
add_headers() {
  tr -d '\r' <"$1" | awk -F': ' 'NR > 1 && NF >= 2 {
      name = tolower($1)
      if (name == "content-type" || name == "content-length" || name == "connection" || name == "date") next
      value = substr($0, length($1) + 3)
      gsub(/"/, "\\\"", value)
      printf "      add_header %s \"%s\" always;\n", $1, value
    }'
}
content_type() { tr -d '\r' <"$1" | awk -F': ' 'tolower($1) == "content-type" { print substr($0, length($1) + 3) }'; }

# The server's own answers, taken once, become nginx's files and headers.
start_server answers "" || exit 1
mkdir -p "$work/www"
curl -s -D "$work/round.head" -o "$work/www/round.json" "127.0.0.1:$PORT/api/round"
curl -s -D "$work/page.head" -o "$work/www/page.br" -H 'accept-encoding: br' "127.0.0.1:$PORT/"
kill "$PID" 2>/dev/null
wait "$PID" 2>/dev/null
grep -qi '^content-encoding: br' "$work/page.head" || {
  echo "a página não veio em Brotli"
  exit 1
}

# nginx as a peer: its own configuration, on loopback, in the foreground; sets NGINX_PORT and NGINX_PID.
start_nginx() {
  NGINX_PORT=$(free_port)
  local conf=$work/nginx-$1.conf
  cat >"$conf" <<EOF
worker_processes $1;
daemon off;
pid $work/nginx-$1.pid;
error_log $work/nginx-$1-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-$1-access.log combined buffer=32k flush=1s;
  keepalive_requests 1000000;
  server_tokens off;
  etag off;
  open_file_cache max=16 inactive=60s;
  open_file_cache_valid 60s;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $work/www;
    location = /api/round {
      types { }
      default_type "$(content_type "$work/round.head")";
$(add_headers "$work/round.head")
      try_files /round.json =404;
    }
    location = / {
      types { }
      default_type "$(content_type "$work/page.head")";
$(add_headers "$work/page.head")
      try_files /page.br =404;
    }
  }
}
EOF
  nginx -c "$conf" -p "$work" -e "$work/nginx-$1-error.log" &
  NGINX_PID=$!
  pids+=("$NGINX_PID")
  for _ in $(seq 100); do
    curl -s -o /dev/null "127.0.0.1:$NGINX_PORT/api/round" && return 0
    sleep 0.1
  done
  cat "$work/nginx-$1-error.log"
  return 1
}
nginx_workers() { pgrep -P "$NGINX_PID"; }

# measure NAME PORT PATH PID...: one wrk run; appends "rps p99_ms us_cpu_per_request" to $work/NAME.
measure() {
  local name=$1 port=$2 path=$3
  shift 3
  local headers=() before after
  [[ $path == / ]] && headers=(-H 'accept-encoding: br')
  before=$(cpu_ticks "$@")
  wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_EACH}s" --latency "${headers[@]}" "http://127.0.0.1:$port$path" >"$work/wrk.out" 2>&1
  after=$(cpu_ticks "$@")
  local requests rps p99 bad errors
  requests=$(awk '/requests in/ { print $1 }' "$work/wrk.out")
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.out")
  p99=$(awk '$1 == "99%" { v = $2; if (v ~ /us$/) x = v / 1000; else if (v ~ /ms$/) x = v + 0; else x = v * 1000; print x }' "$work/wrk.out")
  bad=$(awk '/Non-2xx or 3xx responses:/ { print $NF }' "$work/wrk.out")
  errors=$(awk '/Socket errors:/ { gsub(/,/, ""); print $4 + $6 + $8 + $10 }' "$work/wrk.out")
  if [[ -z $rps || -z $requests ]]; then
    echo "   $name: wrk não mediu"
    cat "$work/wrk.out"
    failed=1
    return
  fi
  if ((${bad:-0} + ${errors:-0} > 0)); then
    echo "   $name: ${bad:-0} respostas fora de 2xx, ${errors:-0} erros de conexão"
    failed=1
  fi
  echo "$rps $p99 $(awk -v t="$((after - before))" -v n="$requests" -v hz="$TICKS" 'BEGIN { printf "%.2f", t / hz / n * 1e6 }')" >>"$work/$name"
}

column_median() { awk -v c="$2" '{ print $c }' "$work/$1" | median; }

# pairing LABEL NGINX_WORKERS SERVER_THREADS
pairing() {
  local label=$1 workers=$2 threads=$3
  echo "-- $label: wrk -t2 -c$CONNECTIONS, ${SECONDS_EACH} s, mediana de $REPEATS"
  start_server "$workers" "$threads" || {
    failed=1
    return
  }
  local voxa_pid=$PID voxa_port=$PORT
  start_nginx "$workers" || {
    failed=1
    return
  }
  local -a nginx_pids
  mapfile -t nginx_pids < <(nginx_workers)
  for path in /api/round /; do
    local key=${path//\//_}
    rm -f "$work/nginx$key" "$work/voxa$key"
    for ((r = 0; r < REPEATS; ++r)); do
      measure "nginx$key" "$NGINX_PORT" "$path" "${nginx_pids[@]}"
      measure "voxa$key" "$voxa_port" "$path" "$voxa_pid"
    done
    [[ -s $work/nginx$key && -s $work/voxa$key ]] || continue
    local n v
    n=$(column_median "nginx$key" 1)
    v=$(column_median "voxa$key" 1)
    awk -v path="$path" -v n="$n" -v v="$v" -v np="$(column_median "nginx$key" 2)" -v vp="$(column_median "voxa$key" 2)" \
      -v nc="$(column_median "nginx$key" 3)" -v vc="$(column_median "voxa$key" 3)" 'BEGIN {
        ratio = v / n
        printf "   GET %-10s %.2fx nginx%s  (voxa %.0f/s p99 %.2f ms %.1f us CPU/pedido; nginx %.0f/s p99 %.2f ms %.1f us CPU/pedido; CPU %.2fx)\n",
          path, ratio, ratio < 1.0 ? " abaixo da meta >= 1.0x" : "", v, vp, vc, n, np, nc, vc / nc
      }'
  done
  kill "$NGINX_PID" "$voxa_pid" 2>/dev/null
  wait "$NGINX_PID" "$voxa_pid" 2>/dev/null
}

echo "voxa-server como vem: --threads $threads_default, registro de acesso ${access_default} (na saída, gravado em arquivo)"
echo "nginx: registro de acesso em arquivo (buffer=32k flush=1s, como o do servidor), keepalive_requests 1000000 (o servidor não limita), open_file_cache (as respostas ficam abertas, como o servidor as guarda na memória)"
pairing "nginx worker_processes 1 contra voxa-server --threads 1 (não padrão)" 1 1
pairing "nginx worker_processes auto contra voxa-server como vem" auto ""
((failed == 0)) # errors or non-2xx answers fail the run; a ratio below target only says so
