-- wrk script: the three gateway calls of one checkout (customer, Pix charge, its QR Code) sent
-- straight to the simulator, in turn. VOXA_SIM_KEY is its key; VOXA_SIM_CUSTOMER and
-- VOXA_SIM_PAYMENT name a customer and a charge made beforehand.
local key = os.getenv("VOXA_SIM_KEY")
local customer = os.getenv("VOXA_SIM_CUSTOMER")
local payment = os.getenv("VOXA_SIM_PAYMENT")
local threads = {}
local count = 0
not_ok = 0

function setup(thread)
  threads[#threads + 1] = thread
end

function request()
  count = count + 1
  local headers = { ["access_token"] = key, ["content-type"] = "application/json" }
  local turn = count % 3
  if turn == 0 then
    return wrk.format("POST", "/v3/customers", headers,
      string.format('{"name":"Espectador %d","cpfCnpj":"12345678909"}', count))
  elseif turn == 1 then
    return wrk.format("POST", "/v3/payments", headers, string.format(
      '{"customer":"%s","billingType":"PIX","value":%d.00,"dueDate":"2030-01-01","externalReference":"p_%d"}',
      customer, 5 + count % 20, count))
  end
  return wrk.format("GET", "/v3/payments/" .. payment .. "/pixQrCode", headers)
end

function response(status)
  if status ~= 200 then
    not_ok = not_ok + 1
  end
end

function done(summary, latency)
  local refused = 0
  for _, thread in ipairs(threads) do
    refused = refused + thread:get("not_ok")
  end
  local e = summary.errors
  io.write(string.format("requests %d\n", summary.requests))
  io.write(string.format("per_s %.0f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("p50_ms %.1f\n", latency:percentile(50) / 1000))
  io.write(string.format("p99_ms %.1f\n", latency:percentile(99) / 1000))
  io.write(string.format("not_expected %d\n", refused))
  io.write(string.format("socket_errors %d\n", e.connect + e.read + e.write + e.timeout))
end
