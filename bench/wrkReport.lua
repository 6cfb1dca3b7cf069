-- Shared by the wrk scripts of this folder: counts answers other than the one expected in each
-- thread, and writes the run's figures as "key value" lines for the bench scripts to read.
-- Loaded with dofile from the script's own folder; `expected` is the status a request should get.
local report = {}

function report.counting(expected)
  local threads = {}
  not_expected = 0

  function setup(thread)
    threads[#threads + 1] = thread
    if report.on_setup then
      report.on_setup(thread, #threads)
    end
  end

  function response(status)
    if status ~= expected then
      not_expected = not_expected + 1
    end
  end

  -- prefix names the keys ("poll_" gives poll_p99_ms); decimals, the milliseconds' digits;
  -- unexpected_key, the name of the count of answers other than the one expected.
  function report.write(summary, latency, prefix, decimals, unexpected_key, with_max)
    local other = 0
    for _, thread in ipairs(threads) do
      other = other + thread:get("not_expected")
    end
    local e = summary.errors
    local ms = "%." .. decimals .. "f\n"
    io.write(string.format("%srequests %d\n", prefix, summary.requests))
    io.write(string.format("%sper_s %.0f\n", prefix, summary.requests / (summary.duration / 1e6)))
    io.write(string.format("%sp50_ms " .. ms, prefix, latency:percentile(50) / 1000))
    io.write(string.format("%sp99_ms " .. ms, prefix, latency:percentile(99) / 1000))
    if with_max then
      io.write(string.format("%smax_ms " .. ms, prefix, latency.max / 1000))
    end
    io.write(string.format("%s%s %d\n", prefix, unexpected_key, other))
    io.write(string.format("%ssocket_errors %d\n", prefix, e.connect + e.read + e.write + e.timeout))
  end
end

return report
