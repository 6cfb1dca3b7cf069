/*
 * UTF-8 helpers built on GLib's character functions. lossy_utf8 is the base for the others:
 * quoted_form and shown_path pass text through it first, so later steps walk valid characters.
 * os_error formats the error numbers that file_ops reports.
 */
#include "text.hpp"

#include <cstdio>
#include <cstring>

#include <glib.h>

namespace voxa_plena {
namespace {

bool is_white_space(gunichar c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The range from U+2000 to U+200A is checked here rather than listed case by case.
        return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    while (!text.empty()) {
        gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
        // An invalid or partial sequence gives a value at or above 0x80000000, which stops the
        // trim, so bad bytes at the start are kept.
        if (c >= 0x80000000u || !is_white_space(c)) break;
        text.remove_prefix(static_cast<size_t>(g_unichar_to_utf8(c, nullptr)));
    }
    while (!text.empty()) {
        const char* end = text.data() + text.size();
        const char* start = g_utf8_find_prev_char(text.data(), end);
        // A null pointer means no character starts before the end, for example when the text is
        // only continuation bytes.
        if (start == nullptr) break;
        auto n = static_cast<size_t>(end - start);
        // Example: for " \x80" the previous start is the space and n is 2, but a space encodes in
        // 1 byte, so the trim stops.
        gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(n));
        // A stray continuation byte after a space belongs to no character: it stays, and so does the space.
        if (c >= 0x80000000u || !is_white_space(c) || static_cast<size_t>(g_unichar_to_utf8(c, nullptr)) != n) break;
        text.remove_suffix(n);
    }
    return text;
}

std::string quoted_form(std::string_view raw) {
    // After this the text is valid UTF-8, so g_utf8_next_char and g_utf8_get_char can walk it
    // without further checks.
    std::string text = lossy_utf8(raw);
    std::string out = "\"";
    const char* end = text.c_str() + text.size();
    for (const char* p = text.c_str(); p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case 0:
            // lossy_utf8 keeps NUL bytes, and the loop runs to size() rather than to the first
            // NUL, so an embedded NUL shows as \0.
            out += "\\0";
            continue;
        default:
            break;
        }
        if (c == ' ' || g_unichar_isprint(c)) {
            out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out + "\"";
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // A NUL is handled before validation so it is kept as a NUL byte and never replaced.
        if (*p == 0) {
            out += char(0);
            ++p;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // Both error results land here. Each bad byte becomes one U+FFFD and the walk moves on by
        // one byte, so "a\xFF\xFEb" becomes a, two replacement characters, b.
        if (c >= 0xFFFFFFFEu) {
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        out.append(p, static_cast<size_t>(next - p));
        p = next;
    }
    return out;
}

std::string shown_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // g_ascii_tolower leaves bytes at or above 0x80 alone, so UTF-8 sequences pass through
    // unchanged.
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::string os_error(int errnum) {
    // Untranslated, whatever the user's locale: the same text on every machine.
#if defined(__GLIBC__)
    const char* description = strerrordesc_np(errnum);
#else
    const char* description = std::strerror(errnum);
#endif
    return std::string(description ? description : "Unknown error") + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace voxa_plena
