# shellcheck shell=bash
# Shared by the vote server benchmarks (sourced): ports, start-up waits and the fan-out measure.
# Needs $load (the load generator) and $work (a scratch folder).
: "${load:?}" "${work:?}"

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
# Waits up to $3 seconds (default 20) for a line matching $2 in the file $1.
wait_line() { for _ in $(seq $((${3:-20} * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; cat "$1"; return 1; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Sums over the processes given: resident KiB, and CPU time (user + system) in clock ticks.
rss_sum() { local sum=0 pid; for pid in "$@"; do sum=$((sum + $(rss_kib "$pid"))); done; echo "$sum"; }
cpu_ticks() { local sum=0 pid; for pid in "$@"; do sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done; echo "$sum"; }
# Signs in as the benchmark's operator at port $1 and puts an hour-long round on air; sets TOKEN.
open_hour_round() {
  TOKEN=$(curl -s -XPOST "127.0.0.1:$1/admin/login" -d '{"email":"b@example.com","password":"senha-do-benchmark-123"}' |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).token))')
  curl -s -o /dev/null -XPOST -H "authorization: Bearer $TOKEN" "127.0.0.1:$1/admin/round" -d '{"durationMs":3600000}'
}

# fanout COUNT PORT...: one listening process of COUNT streams per port given (a port may repeat, to
# spread one server's streams over several processes); $VOTES votes 250 ms apart through the first
# port (test votes with $TOKEN, or, with $FANOUT_PUBLISH set, publishes to that path of an SSE hub
# whose streams are at $FANOUT_PATH). Each delivery is matched to its vote by payment id; the
# percentiles run over every delivery expected, a missed one ranking last. With $MEMORY_PIDS set,
# memory per stream and CPU per delivery of those processes. Prints the figures, also as
# "key value" lines in $work/fanout.result; fails on any miss, early close or connection error.
fanout() {
  local count=$1 listeners=() i=0 before after cpu_before cpu_after opened=0 failed=0 pids_measured=()
  shift
  read -ra pids_measured <<<"${MEMORY_PIDS:-}"
  rm -f "$work"/arrivals-* "$work"/listen-*.log "$work/sent" "$work/end" "$work/fanout.result"
  ((${#pids_measured[@]})) && before=$(rss_sum "${pids_measured[@]}")
  for port in "$@"; do
    "$load" listen "$port" "${FANOUT_PATH:-/api/events}" "$count" "$VOTES" "$work/arrivals-$i" "$work/end" \
      >"$work/listen-$i.log" 2>&1 &
    listeners+=($!)
    i=$((i + 1))
  done
  for ((j = 0; j < i; ++j)); do wait_line "$work/listen-$j.log" abertos 620 || failed=1; done
  for ((j = 0; j < i; ++j)); do opened=$((opened + $(awk '/^abertos/ { print $2 }' "$work/listen-$j.log"))); done
  sleep 1
  if ((${#pids_measured[@]})); then
    after=$(rss_sum "${pids_measured[@]}")
    echo "memory_per_stream_kib $(awk -v a="$after" -v b="$before" -v n="$opened" 'BEGIN { printf "%.2f", n ? (a - b) / n : 0 }')" |
      tee -a "$work/fanout.result"
    cpu_before=$(cpu_ticks "${pids_measured[@]}")
  fi
  if [[ -n ${FANOUT_PUBLISH:-} ]]; then
    "$load" publish "$1" "$FANOUT_PUBLISH" "$VOTES" 250 "$work/sent" || failed=1
  else
    "$load" vote "$1" "$TOKEN" "$VOTES" 250 "$work/sent" || failed=1
  fi
  touch "$work/end"
  wait "${listeners[@]}" || failed=1
  ((${#pids_measured[@]})) && cpu_after=$(cpu_ticks "${pids_measured[@]}")
  sed 's/^/   escuta: /' "$work"/listen-*.log
  # Latency of each delivery: arrival minus the moment its vote was sent; a second copy of the same
  # vote on the same stream counts once.
  awk -v short="$work/short" 'NR == FNR { sent[$1] = $2; next } (FILENAME " " $1 " " $2) in seen { next }
    { seen[FILENAME " " $1 " " $2] = 1; if ($2 in sent) { got[FILENAME " " $1]++; print ($3 - sent[$2]) / 1e6 } }
    END { for (s in got) if (got[s] == length(sent)) whole++; print whole + 0 >short }' "$work/sent" "$work"/arrivals-* |
    sort -n >"$work/latencies"
  local votes_sent delivered expected
  votes_sent=$(wc -l <"$work/sent")
  delivered=$(wc -l <"$work/latencies")
  expected=$((i * count * votes_sent))
  {
    echo "delivered $delivered"
    echo "expected $expected"
    echo "missed $((expected - delivered))"
    echo "streams_missing_votes $((i * count - $(cat "$work/short")))"
    awk -v n="$delivered" -v e="$expected" 'function at(q, r) { r = int(e * q + 0.999999); if (r < 1) r = 1; return r }
      { v[NR] = $1 } END {
        split("50 99", qs, " ")
        for (k = 1; k <= 2; ++k) { r = at(qs[k] / 100); printf "delivery_p%s_ms %s\n", qs[k], r <= n ? sprintf("%.1f", v[r]) : "perdida" }
      }' "$work/latencies"
    if ((${#pids_measured[@]})); then
      awk -v t="$((cpu_after - cpu_before))" -v hz="$(getconf CLK_TCK)" -v n="$delivered" \
        'BEGIN { printf "cpu_us_per_delivery %.2f\n", n ? t / hz * 1e6 / n : 0 }'
    fi
  } | tee -a "$work/fanout.result"
  ((delivered == expected && votes_sent == VOTES)) || failed=1
  return $failed
}
