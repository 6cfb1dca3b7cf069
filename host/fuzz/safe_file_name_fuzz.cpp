// The file-name guard and its quoted form over any bytes: an accepted name is one bare
// entry with an allowed extension, and a quoted name never carries a raw control character.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "asset_store.hpp"
#include "fuzz_check.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace {

bool has_raw_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

void check_accepted(std::string_view name) {
    FUZZ_CHECK(!name.empty() && name.find_first_of("/\\") == std::string_view::npos);
    FUZZ_CHECK(name.find("..") == std::string_view::npos && !has_raw_control(name));
    size_t dot = name.rfind('.');
    FUZZ_CHECK(dot != std::string_view::npos && dot != 0);
    std::string extension = voxa_plena::ascii_lower(name.substr(dot + 1));
    const auto& allowed = voxa_plena::asset_store::asset_extensions;
    FUZZ_CHECK(std::find(allowed.begin(), allowed.end(), extension) != allowed.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string quoted = voxa_plena::quoted_form(input);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    FUZZ_CHECK(!has_raw_control(quoted));
    auto safe = voxa_plena::paths::safe_file_name(input, voxa_plena::asset_store::asset_extensions);
    if (safe) check_accepted(safe.value());
    return 0;
}
