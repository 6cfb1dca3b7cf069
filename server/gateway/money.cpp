/*
 * Converts between amounts held as whole cents and the reais the gateway writes. It produces JSON
 * numbers, reads JSON numbers back into checked cents, and writes two-decimal text for payment
 * codes.
 */
#include "money.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace voxa_plena::gateway {

nlohmann::json reais_json(long long cents) {
    // Whole reais go out as a JSON integer, so 700 cents dumps as 7. Other amounts become a
    // double, so 1250 cents gives 12.5.
    if (cents % 100 == 0) return cents / 100;
    return static_cast<double>(cents) / 100.0;
}

std::optional<long long> cents_from_reais(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto reais = value.get<unsigned long long>();
        if (reais > static_cast<unsigned long long>(kMaxReais)) return std::nullopt;
        // The bound check comes first, which keeps the multiplication by 100 inside long long.
        return static_cast<long long>(reais) * 100;
    }
    if (value.is_number_integer()) {
        auto reais = value.get<long long>();
        if (reais > kMaxReais || reais < -kMaxReais) return std::nullopt;
        return reais * 100;
    }
    if (!value.is_number_float()) return std::nullopt;
    double cents = value.get<double>() * 100.0;
    double whole = std::round(cents);
    // Binary fractions make 10.1 * 100 land a rounding step or two off 1010; anything further off
    // (20.000001) is not a cent value.
    constexpr double kSteps = 8 * std::numeric_limits<double>::epsilon();
    if (!std::isfinite(cents) || std::fabs(cents - whole) > kSteps * std::max(1.0, std::fabs(cents))) {
        return std::nullopt;
    }
    if (std::fabs(whole) > static_cast<double>(kMaxReais) * 100.0) return std::nullopt;
    return static_cast<long long>(whole);
}

std::string reais_text(long long cents) {
    char text[32];
    // %02lld pads the cents to two digits, so 500 gives 5.00 and 1005 gives 10.05.
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
}

}  // namespace voxa_plena::gateway
