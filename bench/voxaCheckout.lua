-- wrk script: every request is another viewer (own name and CPF) buying votes, so each checkout
-- makes the server create a gateway customer too, as a crowd of new viewers does.
local threads = {}
local base = 0
local count = 0
not_created = 0

function setup(thread)
  thread:set("base", 200000000 + #threads * 10000000)
  threads[#threads + 1] = thread
end

-- Nine digits and the two check digits of a valid CPF.
local function cpf(number)
  local d = {}
  local text = string.format("%09d", number)
  for i = 1, 9 do
    d[i] = tonumber(text:sub(i, i))
  end
  for k = 10, 11 do
    local sum = 0
    for i = 1, k - 1 do
      sum = sum + d[i] * (k + 1 - i)
    end
    local rest = sum % 11
    d[k] = rest < 2 and 0 or 11 - rest
  end
  return table.concat(d)
end

function request()
  count = count + 1
  local body = string.format('{"voxa":"%s","reais":%d,"voterName":"Espectador %d","voterCpf":"%s"}',
    count % 2 == 0 and "left" or "right", 5 + count % 20, base + count, cpf(base + count))
  return wrk.format("POST", "/api/votes", { ["content-type"] = "application/json" }, body)
end

function response(status)
  if status ~= 201 then
    not_created = not_created + 1
  end
end

function done(summary, latency)
  local refused = 0
  for _, thread in ipairs(threads) do
    refused = refused + thread:get("not_created")
  end
  local e = summary.errors
  io.write(string.format("requests %d\n", summary.requests))
  io.write(string.format("per_s %.0f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("p50_ms %.1f\n", latency:percentile(50) / 1000))
  io.write(string.format("p99_ms %.1f\n", latency:percentile(99) / 1000))
  io.write(string.format("not_expected %d\n", refused))
  io.write(string.format("socket_errors %d\n", e.connect + e.read + e.write + e.timeout))
end
