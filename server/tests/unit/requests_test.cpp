/*
 * Checks the request readers against tables of accepted and refused input: CPF check digits, vote
 * bodies and session bodies. Each table row holds only what differs from a valid input, along with
 * the exact refusal text the reader must return, or null when the input is accepted. The shared
 * helper expect_outcome turns a row into assertions. A few plain tests then check properties that
 * a single row cannot show, such as trimming and keeping the CPF out of messages.
 */
#include <gtest/gtest.h>

#include "param_name.hpp"

#include "cpf.hpp"
#include "requests.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

// One row of the CPF table: the text handed to is_valid_cpf and whether it must pass.
struct CpfCase {
    const char* digits;
    bool valid;
};

class CpfTest : public testing::TestWithParam<CpfCase> {};

// Length, non-digit characters and both check digits all decide the outcome. For 12345678909 the
// standard check gives 0 for the first digit (weighted sum 210, remainder 1) and 9 for the second
// (weighted sum 255, remainder 2, 11 minus 2).
TEST_P(CpfTest, CheckDigitsDecide) { EXPECT_EQ(is_valid_cpf(GetParam().digits), GetParam().valid); }

// 00000000191 passes, so leading zeros are not refused. 11111111111 passes the check-digit
// arithmetic but is still expected to be refused. Lengths 10 and 12 and the punctuated form fail
// before any digit is weighed.
INSTANTIATE_TEST_SUITE_P(Table, CpfTest,
                         testing::Values(CpfCase{"12345678909", true}, CpfCase{"52998224725", true},
                                         CpfCase{"12345678900", false},  // wrong second digit
                                         CpfCase{"12345678919", false},  // wrong first digit
                                         CpfCase{"11111111111", false},  // all the same
                                         CpfCase{"1234567890", false}, CpfCase{"123456789091", false},
                                         CpfCase{"123.456.789-09", false}, CpfCase{"1234567890a", false},
                                         CpfCase{"00000000191", true}));

// Accepted when `error` is null, else refused with exactly that text.
template <class T>
void expect_outcome(const Result<T>& result, const char* error, const char* row) {
    // A null error marks a row that must be accepted.
    if (!error) {
        // gtest builds the streamed message only when the expectation fails. That means
        // result.error() is read only when there is an error to show.
        EXPECT_TRUE(result) << row << ": " << result.error();
        return;
    }
    // This is an ASSERT, so a wrongly accepted result stops the row before error() is read.
    ASSERT_FALSE(result) << row;
    EXPECT_EQ(result.error(), error);
}

// Builds a valid vote body and lets each row overwrite top-level keys through json::update. A row
// therefore only names the field under test.
json vote(json changes) {
    // The name has spaces around it so the trimming test has something to remove. The CPF is one
    // the table above accepts.
    json body{{"voxa", "left"}, {"reais", 10}, {"voterName", "  Fulano de Tal "}, {"voterCpf", "12345678909"}};
    body.update(changes);
    return body;
}

struct VoteCase {
    const char* name;
    json changes;
    // Holds the exact text the reader must refuse with. This includes the echoed value where the
    // message has one.
    const char* error;  // nullptr when accepted
};

class VoteRequestTest : public testing::TestWithParam<VoteCase> {};

TEST_P(VoteRequestTest, ChecksEveryField) {
    // The second argument, 1000, is the reais ceiling that the "valor máximo R$ 1000" rows expect.
    expect_outcome(read_vote_request(vote(GetParam().changes), 1000), GetParam().error, GetParam().name);
}

// The extreme numbers check that the reported value is the one received. 18446744073709551615 and
// 1e300 must show up whole in the maximum message, and -9223372036854775808 in the minimum one,
// rather than wrapping into range. The most negative value is written as -9223372036854775807 - 1
// because its magnitude does not fit a long long literal. A string "10" is refused like a
// fraction, so amounts must be JSON numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, VoteRequestTest,
    testing::Values(
        VoteCase{"ok", json::object(), nullptr}, VoteCase{"nulo", {{"voxa", "nulo"}}, nullptr},
        VoteCase{"whole float", {{"reais", 12.0}}, nullptr}, VoteCase{"minimum", {{"reais", 5}}, nullptr},
        VoteCase{"maximum", {{"reais", 1000}}, nullptr},
        VoteCase{"side", {{"voxa", "centro"}}, "voxa esperada left, right ou nulo; recebido \"centro\""},
        VoteCase{"below minimum", {{"reais", 4}}, "valor mínimo R$ 5; recebido 4"},
        VoteCase{"fraction", {{"reais", 12.5}}, "só real inteiro conta voto; recebido 12.5"},
        VoteCase{"text amount", {{"reais", "10"}}, "só real inteiro conta voto; recebido \"10\""},
        VoteCase{"above maximum", {{"reais", 1001}}, "valor máximo R$ 1000; recebido 1001"},
        VoteCase{"largest unsigned",
                 {{"reais", 18446744073709551615ULL}},
                 "valor máximo R$ 1000; recebido 18446744073709551615"},
        VoteCase{
            "largest signed", {{"reais", 9223372036854775807LL}}, "valor máximo R$ 1000; recebido 9223372036854775807"},
        VoteCase{"huge float", {{"reais", 1e300}}, "valor máximo R$ 1000; recebido 1e+300"},
        VoteCase{"most negative",
                 {{"reais", -9223372036854775807LL - 1}},
                 "valor mínimo R$ 5; recebido -9223372036854775808"},
        VoteCase{"blank name", {{"voterName", "   "}}, "informe o nome de quem vota"},
        VoteCase{"name of 41", {{"voterName", std::string(41, 'a')}}, "nome com no máximo 40 caracteres"},
        VoteCase{"name of 40 accents",
                 {{"voterName",
                   [] {
                       // Each "é" is two bytes in UTF-8, so this name is 80 bytes but 40
                       // characters. Together with the refused 41-letter name, it shows the limit
                       // counts characters, not bytes.
                       std::string s;
                       for (int i = 0; i < 40; ++i) s += "é";
                       return s;
                   }()}},
                 nullptr},
        VoteCase{"control in name", {{"voterName", "Ful\x01ano"}}, "nome com caracteres inválidos"},
        VoteCase{"line break in name", {{"voterName", "Ful\nano"}}, "nome com caracteres inválidos"},
        // Embeddings, overrides and isolates would show the name reversed.
        VoteCase{"right-to-left override", {{"voterName", "Ana\u202Egnp.exe"}}, "nome com caracteres inválidos"},
        VoteCase{"left-to-right embedding", {{"voterName", "Ana\u202A"}}, "nome com caracteres inválidos"},
        VoteCase{"pop directional formatting", {{"voterName", "Ana\u202C"}}, "nome com caracteres inválidos"},
        VoteCase{"first strong isolate", {{"voterName", "\u2068Ana"}}, "nome com caracteres inválidos"},
        VoteCase{"pop directional isolate", {{"voterName", "Ana\u2069"}}, "nome com caracteres inválidos"},
        VoteCase{"hebrew letters are text", {{"voterName", "Ana \u05D0\u05D1"}}, nullptr},
        VoteCase{"broken utf-8", {{"voterName", std::string("Ful\xC3", 4)}}, "nome com caracteres inválidos"},
        VoteCase{"cpf check digit", {{"voterCpf", "12345678900"}}, "CPF inválido"},
        VoteCase{"cpf with dots", {{"voterCpf", "123.456.789-09"}}, "CPF inválido"},
        VoteCase{"cpf as number", {{"voterCpf", 12345678909LL}}, "CPF inválido"}),
    row_name);

TEST(VoteRequestTextTest, NameIsTrimmed) {
    // "  Fulano de Tal " from vote() comes back without the surrounding spaces, while the inner
    // spaces stay.
    EXPECT_EQ(read_vote_request(vote(json::object()), 1000).value().voter_name, "Fulano de Tal");
}

TEST(VoteRequestTextTest, CpfNeverAppearsInTheMessage) {
    // The check digit is wrong, so the reader refuses. Unlike other fields, the refusal must not
    // echo what was received.
    auto result = read_vote_request(vote({{"voterCpf", "12345678900"}}), 1000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().find("12345678900"), std::string::npos);
}

// A session-body row. Here the whole body is given, because the session reader has no base body to
// patch.
struct SessionCase {
    const char* name;
    json body;
    const char* error;
};

class SessionBodyTest : public testing::TestWithParam<SessionCase> {};

// Durations are in milliseconds and must be whole minutes from 1 to 60. 90000 is 1.5 minutes and
// 3660000 is 61, so both are refused. A missing duration is reported as "vazio". A non-object body
// is refused before any field is read.
TEST_P(SessionBodyTest, ChecksDurationLabelsAndLoop) {
    expect_outcome(read_session_body(GetParam().body), GetParam().error, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionBodyTest,
    testing::Values(
        SessionCase{
            "full", {{"leftLabel", "22"}, {"rightLabel", "13"}, {"durationMs", 420000}, {"loop", true}}, nullptr},
        SessionCase{"one minute", {{"durationMs", 60000}}, nullptr},
        SessionCase{"sixty minutes", {{"durationMs", 3600000}}, nullptr},
        SessionCase{"zero", {{"durationMs", 0}}, "duração esperada inteiro 1–60 min; recebido 0"},
        SessionCase{"61 minutes", {{"durationMs", 3660000}}, "duração esperada inteiro 1–60 min; recebido 3660000"},
        SessionCase{"part of a minute", {{"durationMs", 90000}}, "duração esperada inteiro 1–60 min; recebido 90000"},
        SessionCase{"missing", json::object(), "duração esperada inteiro 1–60 min; recebido vazio"},
        SessionCase{"loop text",
                    {{"durationMs", 60000}, {"loop", "sim"}},
                    "loop esperado verdadeiro ou falso; recebido \"sim\""},
        SessionCase{"empty label",
                    {{"durationMs", 60000}, {"leftLabel", ""}},
                    "rótulo esperado texto de 1 a 12 caracteres; recebido \"\""},
        SessionCase{"not an object", json::array(), "corpo esperado objeto JSON"}),
    row_name);

}  // namespace
}  // namespace voxa_plena::server
