// The launch-handle scan over any arguments: a handle found is always a clean one.
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "fuzz_check.hpp"

namespace {

bool is_handle_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Arguments are the input cut at each NUL, as the system hands them over.
std::vector<std::string_view> arguments(std::string_view input) {
    std::vector<std::string_view> out;
    for (size_t end = input.find('\0'); end != std::string_view::npos; end = input.find('\0')) {
        out.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    out.push_back(input);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto args = arguments(input);
    auto request = voxa_plena::StartupRequest::from_args(args);
    if (!request.account) return 0;
    const std::string& handle = *request.account;
    FUZZ_CHECK(handle.size() >= 2 && handle.size() <= 24);
    for (char c : handle) FUZZ_CHECK(is_handle_char(c));
    FUZZ_CHECK(voxa_plena::clean_handle(handle) == handle);
    return 0;
}
