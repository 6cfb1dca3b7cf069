#pragma once
#include <string_view>

namespace voxa_plena::server {

// Exactly 11 digits, not all the same, with both check digits right.
bool is_valid_cpf(std::string_view digits);

}  // namespace voxa_plena::server
