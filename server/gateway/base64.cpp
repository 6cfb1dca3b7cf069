/*
 * Wraps libsodium's base64 with the original alphabet and padding, in both directions.
 */
#include "base64.hpp"

#include <sodium.h>

namespace voxa_plena::gateway {

std::string base64_encode(const std::vector<unsigned char>& bytes) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    // The encoded length counts a closing NUL, so one character is trimmed.
    text.resize(text.size() - 1);  // the encoder's closing NUL
    return text;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
    // Three bytes for every four characters, plus slack, bounds the decoded size.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    int rc = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                               sodium_base64_VARIANT_ORIGINAL);
    // No characters are set to be ignored, so whitespace or trailing junk stops the decoder early.
    // Stopping short of the end rejects the whole input.
    if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
    bytes.resize(length);
    return bytes;
}

}  // namespace voxa_plena::gateway
