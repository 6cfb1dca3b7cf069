// The Pix copy-and-paste code over any text, once as given and once with a right CRC appended, so
// the fields behind the checksum are reached: whatever parses and builds again gives a code that
// parses to the same account, amount and transaction id, and that builds to the same text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "brcode.hpp"
#include "fuzz_check.hpp"

namespace {

namespace gateway = voxa_plena::gateway;

std::string with_crc(std::string_view text) {
    std::string payload = std::string(text) + "6304";
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", gateway::crc16_ccitt_false(payload));
    return payload + crc;
}

void check(std::string_view payload) {
    auto code = gateway::parse_br_code(payload);
    if (!code) {
        FUZZ_CHECK(!code.error().empty());
        return;
    }
    FUZZ_CHECK(code.value().pix_key.empty() != code.value().location_url.empty());
    auto built = gateway::build_br_code(code.value());
    if (!built) return;  // read leniently, but not every code read is one this system would write
    auto again = gateway::parse_br_code(built.value());
    FUZZ_CHECK(again.ok());
    const auto& a = code.value();
    const auto& b = again.value();
    FUZZ_CHECK(a.pix_key == b.pix_key && a.location_url == b.location_url && a.amount_cents == b.amount_cents &&
               a.txid == b.txid);
    auto rebuilt = gateway::build_br_code(b);
    FUZZ_CHECK(rebuilt.ok() && rebuilt.value() == built.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    check(with_crc(text));
    return 0;
}
