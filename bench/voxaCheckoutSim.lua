-- wrk script: the three gateway calls of one checkout (customer, Pix charge, its QR Code) sent
-- straight to the simulator, in turn. VOXA_SIM_KEY is its key; VOXA_SIM_CUSTOMER and
-- VOXA_SIM_PAYMENT name a customer and a charge made beforehand.
local key = os.getenv("VOXA_SIM_KEY")
local customer = os.getenv("VOXA_SIM_CUSTOMER")
local payment = os.getenv("VOXA_SIM_PAYMENT")
local report = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "wrkReport.lua")
local count = 0
report.counting(200)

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

function done(summary, latency)
  report.write(summary, latency, "", 1, "not_expected")
end
