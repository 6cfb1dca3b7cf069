-- wrk script: each connection is a viewer asking about its payment, then waiting 500 ms.
-- VOXA_POLL_IDS names a file of payment ids, one a line; VOXA_POLL_GAP_MS overrides the wait.
local ids = {}
for line in io.lines(os.getenv("VOXA_POLL_IDS")) do
  ids[#ids + 1] = line
end
local gap = tonumber(os.getenv("VOXA_POLL_GAP_MS") or "500")
local report = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "wrkReport.lua")
local turn = 0
report.counting(200)

function request()
  turn = turn + 1
  return wrk.format("GET", "/api/votes/" .. ids[turn % #ids + 1])
end

function delay()
  return gap
end

function done(summary, latency)
  report.write(summary, latency, "poll_", 2, "non200", true)
end
