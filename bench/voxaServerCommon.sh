# shellcheck shell=bash
# Shared by the vote server benchmarks (sourced): ports, start-up waits and the fan-out measure.
# Needs $load (the load generator) and $work (a scratch folder).
: "${load:?}" "${work:?}"

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
# Waits up to $3 seconds (default 20) for a line matching $2 in the file $1.
wait_line() { for _ in $(seq $((${3:-20} * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; cat "$1"; return 1; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# fanout COUNT PORT...: one listening process of COUNT streams per port given (a port may repeat, to
# spread one server's streams over several processes), votes through the first; prints deliveries and
# their p50/p99, and memory per stream of the server $MEMORY_PID when set.
fanout() {
  local count=$1 listeners=() i=0 before
  shift
  rm -f "$work"/arrivals-* "$work"/listen-*.log
  [[ -n ${MEMORY_PID:-} ]] && before=$(rss_kib "$MEMORY_PID")
  for port in "$@"; do
    "$load" listen "$port" "$count" "$VOTES" "$work/arrivals-$i" >"$work/listen-$i.log" 2>&1 &
    listeners+=($!)
    i=$((i + 1))
  done
  for ((j = 0; j < i; ++j)); do wait_line "$work/listen-$j.log" abertos 620 || return 1; done
  cat "$work"/listen-*.log | sed 's/^/   escuta: /'
  sleep 1
  [[ -n ${MEMORY_PID:-} ]] && echo "memory_per_stream_kib $(node -e "console.log((($(rss_kib "$MEMORY_PID") - $before) / ($i * $count)).toFixed(2))")"
  "$load" vote "$1" "$TOKEN" "$VOTES" 250 "$work/sent" || echo "   (votos recusados)"
  wait "${listeners[@]}"
  # Latency of each delivery: arrival minus the moment its vote was posted.
  awk 'NR==FNR { sent[$1] = $2; next } { print ($2 - sent[$1]) / 1e6 }' "$work/sent" "$work"/arrivals-* | sort -n >"$work/latencies"
  local total
  total=$(wc -l <"$work/latencies")
  echo "delivered $total of $((i * count * VOTES))"
  awk -v n="$total" 'NR == int(n * 0.5) + 1 { printf "delivery_p50_ms %.1f\n", $1 }
    NR == int(n * 0.99) + 1 { printf "delivery_p99_ms %.1f\n", $1 }' "$work/latencies"
}
