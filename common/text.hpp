#pragma once
// Text helpers shared by the host, the tools and the server.
#include <filesystem>
#include <string>
#include <string_view>

namespace voxa_plena {

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// The text between double quotes with quotes, backslashes and non-printable
// characters escaped, as error messages show names and commands.
std::string quoted_form(std::string_view text);

// Text as UTF-8, with invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// A path as messages show it: its bytes as UTF-8, invalid sequences replaced.
std::string shown_path(const std::filesystem::path& path);

// ASCII letters lowered, every other byte kept.
std::string ascii_lower(std::string_view text);

// The system's description of an error number and " (os error N)".
std::string os_error(int errnum);

}  // namespace voxa_plena
