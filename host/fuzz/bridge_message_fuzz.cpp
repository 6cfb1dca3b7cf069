// The bounded JSON reader under the bridge's messages and the ledger's lines, over any text:
// whatever it accepts serialises (so it nests no deeper than the bound), an excerpt is the
// start of that serialisation, and a ledger read answers only objects that serialise.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "json_text.hpp"
#include "ledger.hpp"
#include "text.hpp"

namespace {

using nlohmann::json;

size_t depth_of(const json& value) {
    size_t deepest = 0;
    std::vector<std::pair<const json*, size_t>> open{{&value, 1}};
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const auto& child : *node) open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

void check_message(std::string_view text) {
    auto parsed = voxa_plena::parse_json(text);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().empty());
        return;
    }
    FUZZ_CHECK(depth_of(parsed.value()) <= voxa_plena::max_json_depth);
    std::string whole = voxa_plena::json_text(parsed.value());
    std::string excerpt = voxa_plena::json_excerpt(parsed.value());
    if (whole.size() <= 80) {
        FUZZ_CHECK(excerpt == whole);
    } else {
        FUZZ_CHECK(excerpt == voxa_plena::lossy_utf8(whole.substr(0, 80)) + "…");
    }
}

void check_ledger(std::string_view text) {
    voxa_plena::ledger::Ledger ledger{
        "fuzz.jsonl", "fuzz.jsonl", voxa_plena::UniqueFd(::memfd_create("ledger", 0)), {}};
    FUZZ_CHECK(ledger.fd.valid());
    FUZZ_CHECK(::write(ledger.fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    auto page = voxa_plena::ledger::read(ledger, 0);
    FUZZ_CHECK(page.ok());
    for (const auto& entry : page.value()["entries"]) FUZZ_CHECK(entry.is_object());
    (void)voxa_plena::json_text(page.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_message(text);
    check_ledger(text);
    return 0;
}
