#include "text_checks.hpp"

#include <glib.h>

namespace voxa_plena::server {
namespace {

// Bidirectional embeddings, overrides and isolates count as control characters: a name holding
// them would show its text reversed ("gnp.exe" written to read "exe.png").
bool is_control(gunichar c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<size_t> printable_length(std::string_view text) {
    // GLib refuses overlong forms, surrogates, code points past U+10FFFF and NUL bytes.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
    size_t count = 0;
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at), ++count) {
        if (is_control(g_utf8_get_char(at))) return std::nullopt;
    }
    return count;
}

std::string trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace voxa_plena::server
