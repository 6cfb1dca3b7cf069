-- wrk script: each connection is a viewer asking about its payment, then waiting 500 ms.
-- VOXA_POLL_IDS names a file of payment ids, one a line; VOXA_POLL_GAP_MS overrides the wait.
local ids = {}
for line in io.lines(os.getenv("VOXA_POLL_IDS")) do
  ids[#ids + 1] = line
end
local gap = tonumber(os.getenv("VOXA_POLL_GAP_MS") or "500")
local threads = {}
local turn = 0
not_ok = 0

function setup(thread)
  threads[#threads + 1] = thread
end

function request()
  turn = turn + 1
  return wrk.format("GET", "/api/votes/" .. ids[turn % #ids + 1])
end

function delay()
  return gap
end

function response(status)
  if status ~= 200 then
    not_ok = not_ok + 1
  end
end

function done(summary, latency)
  local other = 0
  for _, thread in ipairs(threads) do
    other = other + thread:get("not_ok")
  end
  local e = summary.errors
  io.write(string.format("poll_requests %d\n", summary.requests))
  io.write(string.format("poll_per_s %.0f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("poll_p50_ms %.2f\n", latency:percentile(50) / 1000))
  io.write(string.format("poll_p99_ms %.2f\n", latency:percentile(99) / 1000))
  io.write(string.format("poll_max_ms %.2f\n", latency.max / 1000))
  io.write(string.format("poll_non200 %d\n", other))
  io.write(string.format("poll_socket_errors %d\n", e.connect + e.read + e.write + e.timeout))
end
