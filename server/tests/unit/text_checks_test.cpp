/*
 * Checks printable_length against a table of byte strings, with one parameterized test per row. A
 * valid printable UTF-8 row expects its count of code points. Broken encodings, control characters
 * and bidirectional overrides or isolates expect nullopt.
 */
#include <gtest/gtest.h>

#include "param_name.hpp"
#include "text_checks.hpp"

namespace voxa_plena::server {
namespace {

// text is a std::string, so a row can hold a NUL byte when built with an explicit length, as
// nul_byte is.
struct TextCase {
    std::string name;
    std::string text;
    // nullopt means the text must be refused.
    std::optional<size_t> length;
};

class PrintableLength : public testing::TestWithParam<TextCase> {};

// Multi-byte rows count code points, not bytes: é€😀 takes nine bytes and counts 3.
TEST_P(PrintableLength, WhenTextComesFromOutsideThenOnlyValidPrintableUtf8IsCounted) {
    EXPECT_EQ(printable_length(GetParam().text), GetParam().length);
}

// Most rows are from Markus Kuhn's UTF-8 decoder stress test.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableLength,
    testing::Values(
        TextCase{"empty", "", 0}, TextCase{"ascii", "Ana B", 5}, TextCase{"two_three_and_four_bytes", "é€😀", 3},
        TextCase{"last_code_point", "\xF4\x8F\xBF\xBF", 1}, TextCase{"noncharacter_is_still_valid", "\xEF\xBF\xBF", 1},
        TextCase{"overlong_slash_two_bytes", "\xC0\xAF", std::nullopt},
        TextCase{"overlong_slash_three_bytes", "\xE0\x80\xAF", std::nullopt},
        TextCase{"overlong_slash_four_bytes", "\xF0\x80\x80\xAF", std::nullopt},
        TextCase{"overlong_nul", "\xC0\x80", std::nullopt}, TextCase{"surrogate", "\xED\xA0\x80", std::nullopt},
        TextCase{"past_last_code_point", "\xF4\x90\x80\x80", std::nullopt},
        TextCase{"five_byte_form", "\xF8\x88\x80\x80\x80", std::nullopt},
        TextCase{"lone_continuation", "a\x80", std::nullopt}, TextCase{"cut_short", "\xE2\x82", std::nullopt},
        TextCase{"impossible_byte", "\xFE", std::nullopt}, TextCase{"nul_byte", std::string("a\0b", 3), std::nullopt},
        TextCase{"tab", "a\tb", std::nullopt}, TextCase{"c1_control", "\xC2\x85", std::nullopt},
        TextCase{"right_to_left_override", "gnp\u202Eexe", std::nullopt},
        TextCase{"isolate", "a\u2066b", std::nullopt}),
    row_name);

}  // namespace
}  // namespace voxa_plena::server
