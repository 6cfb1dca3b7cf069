#pragma once
// The Pix copy-and-paste code (BR Code, an EMV merchant-presented QR payload): build and check.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace voxa_plena::gateway {

struct BrCode {
    std::string pix_key;         // merchant account field 01: a static Pix key
    std::string location_url;    // merchant account field 25 instead, for a dynamic code (no "https://")
    long long amount_cents = 0;  // 0 leaves the amount to the payer
    std::string merchant_name;   // up to 25 characters; accents are folded to ASCII
    std::string merchant_city;   // up to 15 characters
    std::string txid = "***";    // up to 25 letters and digits, or "***" for none
    bool operator==(const BrCode&) const = default;
};

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
std::uint16_t crc16_ccitt_false(std::string_view data);

Result<std::string> build_br_code(const BrCode& code);

// Walks the fields, checks the CRC and the fixed values, and answers what the code carries.
Result<BrCode> parse_br_code(std::string_view payload);

}  // namespace voxa_plena::gateway
