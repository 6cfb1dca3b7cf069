#pragma once
// Passwords, tokens and keyed hashes (libsodium). Nothing here is ever logged.
#include <string>
#include <string_view>

#include "gateway/result.hpp"

namespace voxa_plena::server {

// Must run once before any other function here; false when libsodium cannot start.
bool init_secrets();

// 32 random bytes as URL-safe Base64 without padding.
std::string random_token();
// 12 random bytes in hex behind a prefix, for payment and round ids.
std::string random_id(std::string_view prefix);
long long random_between(long long low, long long high);

std::string sha256_hex(std::string_view text);
// BLAKE2b keyed with `key`, in hex: the same CPF always maps to the same hash under one key.
std::string keyed_hash_hex(std::string_view key, std::string_view text);

// Argon2id in libsodium's self-describing text form.
Result<std::string> hash_password(std::string_view password);
bool verify_password(const std::string& stored_hash, std::string_view password);

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace voxa_plena::server
