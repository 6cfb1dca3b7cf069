/*
 * Wraps libsodium for random tokens and ids, hashes and password checks, turning binary output
 * into hex or URL-safe Base64 text. init_secrets must succeed before anything else is called,
 * since sodium_init sets the library up. The other functions keep no state of their own.
 */
#include "secrets.hpp"

#include <sodium.h>

#include <vector>

namespace voxa_plena::server {
namespace {

std::string to_hex(const unsigned char* bytes, size_t size) {
    // sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte, which is dropped
    // afterwards. 32 bytes give 64 hex characters.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

bool init_secrets() { return sodium_init() >= 0; }

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // The encoded length counts the terminating NUL as well, so the string is cut back at that
    // NUL. For 32 bytes the token ends up 43 characters long.
    std::string text(sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

std::string random_id(std::string_view prefix) {
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    // 12 bytes become 24 hex characters after the prefix.
    return std::string(prefix) + to_hex(bytes, sizeof bytes);
}

long long random_between(long long low, long long high) {
    // randombytes_uniform(n) returns 0 to n-1 without modulo bias, so adding low covers low to
    // high inclusive. For example, low 3 and high 5 draw from 3, 4 or 5.
    return low + static_cast<long long>(randombytes_uniform(static_cast<uint32_t>(high - low + 1)));
}

std::string sha256_hex(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return to_hex(digest, sizeof digest);
}

std::string keyed_hash_hex(std::string_view key, std::string_view text) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return to_hex(digest, sizeof digest);
}

Result<std::string> hash_password(std::string_view password) {
    std::vector<char> out(crypto_pwhash_STRBYTES);
    // On success out holds a NUL-terminated string, which is why the result is built from data()
    // up to that NUL. Any nonzero return is reported as lack of memory.
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return fail("memória insuficiente para gerar o hash da senha");
    }
    return std::string(out.data());
}

bool verify_password(const std::string& stored_hash, std::string_view password) {
    // The stored text carries its own algorithm, salt and limits, so verification needs no other
    // parameters.
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

// Both sides are hashed first, so lengths never leak and sodium_memcmp sees equal sizes.
bool same_secret(std::string_view a, std::string_view b) {
    unsigned char da[crypto_hash_sha256_BYTES], db[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(da, reinterpret_cast<const unsigned char*>(a.data()), a.size());
    crypto_hash_sha256(db, reinterpret_cast<const unsigned char*>(b.data()), b.size());
    return sodium_memcmp(da, db, sizeof da) == 0;
}

}  // namespace voxa_plena::server
