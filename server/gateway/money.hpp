#pragma once
// Amounts are whole cents inside the system; Asaas and the BR Code write reais with a decimal point.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace voxa_plena::gateway {

// A JSON number in reais, as Asaas sends and expects it.
nlohmann::json reais_json(long long cents);

// The cents of a JSON number in reais; nothing for a non-number or a fraction of a cent.
std::optional<long long> cents_from_reais(const nlohmann::json& value);

// "1234.50": the amount text of the BR Code.
std::string reais_text(long long cents);

}  // namespace voxa_plena::gateway
