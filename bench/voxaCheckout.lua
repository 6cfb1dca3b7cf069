-- wrk script: every request is another viewer (own name and CPF) buying votes, so each checkout
-- makes the server create a gateway customer too, as a crowd of new viewers does.
local report = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "wrkReport.lua")
base = 0 -- set per thread below
local count = 0
report.counting(201)

-- Each thread its own range of viewers.
function report.on_setup(thread, index)
  thread:set("base", 200000000 + (index - 1) * 10000000)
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

function done(summary, latency)
  report.write(summary, latency, "", 1, "not_expected")
end
