/*
 * Checks file names that come from pages and works out the user's data folder. A name passes only
 * when, after trimming, it has no separator, no '..' and no control character, and ends in an
 * allowed extension.
 */
#include "paths.hpp"

#include <algorithm>

#include "text.hpp"

namespace voxa_plena::paths {
namespace {

// C0 controls (NUL included, which would cut the name short at the system call), DEL and,
// in UTF-8, the C1 controls U+0080 to U+009F.
bool has_control_char(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of U+0080 to U+009F; a lone 0xC2 at the
        // end of the name is not flagged.
        if (byte == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xa0 &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

bool is_path_like(std::string_view name) {
    // An empty name counts too, so a blank or whitespace-only input gets the path refusal.
    return name.empty() || name.find_first_of("/\\") != std::string_view::npos ||
           name.find("..") != std::string_view::npos || has_control_char(name);
}

std::string joined(std::span<const std::string_view> items) {
    std::string out;
    for (auto item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

Result<std::string> safe_file_name(std::string_view name, std::span<const std::string_view> allowed_extensions) {
    std::string_view trimmed = trim_unicode(name);
    if (is_path_like(trimmed)) {
        return fail("nome de arquivo inválido: " + quoted_form(trimmed) + "; esperado apenas o nome, sem caminhos");
    }
    size_t dot = trimmed.rfind('.');
    // A dot at position 0 leaves no stem, so '.txt' is refused; for 'Notes.TXT' the extension
    // becomes 'txt' before the lookup.
    if (dot != std::string_view::npos && dot != 0) {
        std::string extension = ascii_lower(trimmed.substr(dot + 1));
        if (std::find(allowed_extensions.begin(), allowed_extensions.end(), extension) != allowed_extensions.end()) {
            return std::string(trimmed);
        }
    }
    return fail("extensão de " + quoted_form(trimmed) + " não permitida; esperado uma de " +
                joined(allowed_extensions));
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env) {
    std::filesystem::path base;
    const char* xdg = env("XDG_DATA_HOME");
    // A relative or empty value is ignored, so XDG_DATA_HOME='data' falls back to HOME, which must
    // be absolute as well.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = env("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return fail("HOME não definido; esperado a pasta pessoal do usuário");
    }
    return base / identifier;
}

}  // namespace voxa_plena::paths
