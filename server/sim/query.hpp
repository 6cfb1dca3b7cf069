#pragma once
// One value of a URL query, percent-decoded.
#include <optional>
#include <string>
#include <string_view>

namespace voxa_plena::sim {

std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace voxa_plena::sim
