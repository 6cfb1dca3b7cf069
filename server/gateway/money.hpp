#pragma once
// Amounts are whole cents inside the system; Asaas and the BR Code write reais with a decimal point.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace voxa_plena::gateway {

// A JSON number in reais, as Asaas sends and expects it.
nlohmann::json reais_json(long long cents);

// Far above any charge, and small enough that its cents are exact in a double and a long long.
constexpr long long kMaxReais = 1'000'000'000'000;

// The cents of a JSON number in reais; nothing for a non-number, a fraction of a cent, or a
// magnitude above kMaxReais.
std::optional<long long> cents_from_reais(const nlohmann::json& value);

// "1234.50": the amount text of the BR Code.
std::string reais_text(long long cents);

}  // namespace voxa_plena::gateway
