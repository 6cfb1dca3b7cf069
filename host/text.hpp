#pragma once
// Text helpers shared by the host modules.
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

// The system's description of an error number and " (os error N)".
std::string os_error(int errnum);

}  // namespace voxa_plena
