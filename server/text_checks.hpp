#pragma once
// Checks on texts that come from outside.
#include <optional>
#include <string>
#include <string_view>

namespace voxa_plena::server {

// Characters (code points) of valid UTF-8 without control characters; nullopt otherwise.
std::optional<size_t> printable_length(std::string_view text);

std::string trim_blanks(std::string_view text);

}  // namespace voxa_plena::server
