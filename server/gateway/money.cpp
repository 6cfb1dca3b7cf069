#include "money.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace voxa_plena::gateway {

nlohmann::json reais_json(long long cents) {
    if (cents % 100 == 0) return cents / 100;
    return static_cast<double>(cents) / 100.0;
}

std::optional<long long> cents_from_reais(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<long long>() * 100;
    if (!value.is_number_float()) return std::nullopt;
    double cents = value.get<double>() * 100.0;
    double whole = std::round(cents);
    // Binary fractions make 10.1 * 100 land a hair off 1010; anything further off is not a cent value.
    if (!std::isfinite(cents) || std::fabs(cents - whole) > 1e-6 * std::max(1.0, std::fabs(cents))) {
        return std::nullopt;
    }
    return static_cast<long long>(whole);
}

std::string reais_text(long long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
}

}  // namespace voxa_plena::gateway
