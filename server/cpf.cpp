/*
 * Validates a CPF: is_valid_cpf rejects bad length, non-digits and one repeated digit, then
 * recomputes both check digits with check_digit.
 */
#include "cpf.hpp"

#include <algorithm>

namespace voxa_plena::server {
namespace {

int check_digit(std::string_view digits, size_t count) {
    int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += (digits[i] - '0') * static_cast<int>(count + 1 - i);
    // Weights run from count+1 down to 2, and a remainder of 10 becomes 0; the second digit covers
    // the first check digit too.
    int rest = sum * 10 % 11;
    return rest == 10 ? 0 : rest;
}

}  // namespace

bool is_valid_cpf(std::string_view digits) {
    if (digits.size() != 11) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits[0]; })) return false;
    return check_digit(digits, 9) == digits[9] - '0' && check_digit(digits, 10) == digits[10] - '0';
}

}  // namespace voxa_plena::server
