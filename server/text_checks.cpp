#include "text_checks.hpp"

namespace voxa_plena::server {
namespace {

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one code point at `at`; answers 0 length for malformed input.
size_t decode(std::string_view text, size_t at, char32_t& out) {
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length = sequence_length(lead);
    if (length == 0 || at + length > text.size()) return 0;
    out = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        out = (out << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (out < smallest[length] || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
    return length;
}

// Bidirectional embeddings, overrides and isolates count as control characters: a name holding
// them would show its text reversed ("gnp.exe" written to read "exe.png").
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<size_t> printable_length(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) {
        char32_t c = 0;
        size_t length = decode(text, at, c);
        if (length == 0 || is_control(c)) return std::nullopt;
        at += length;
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
