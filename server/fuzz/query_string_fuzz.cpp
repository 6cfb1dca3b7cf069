// The query string readers of the server and of the gateway simulator over any text (name on the
// first line, value on the second, the rest of the query after them): a value written
// percent-encoded reads back as written, whatever follows it.
#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "admin_service.hpp"
#include "fuzz_check.hpp"
#include "query.hpp"

namespace {

std::string_view next_line(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

std::string escaped(const std::string& text) {
    std::unique_ptr<char, decltype(&g_free)> out(g_uri_escape_string(text.c_str(), nullptr, false), &g_free);
    return out.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string name(next_line(input));
    std::string value(next_line(input));
    std::string rest(input);

    (void)voxa_plena::server::query_value(rest, name);
    (void)voxa_plena::sim::query_value(rest, name);

    // Names are plain words in both readers; a value with NUL has no C string to escape.
    bool plain_name = !name.empty() && name.find_first_of("&=%+\0", 0, 5) == std::string::npos;
    if (!plain_name || value.find('\0') != std::string::npos) return 0;
    std::string query = name + "=" + escaped(value) + "&" + rest;
    FUZZ_CHECK(voxa_plena::server::query_value(query, name) == value);
    FUZZ_CHECK(voxa_plena::sim::query_value(query, name) == value);
    return 0;
}
