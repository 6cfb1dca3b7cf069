#pragma once
// Standard base64 with padding, as Asaas sends the QR Code picture.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxa_plena::gateway {

std::string base64_encode(const std::vector<unsigned char>& bytes);
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

}  // namespace voxa_plena::gateway
