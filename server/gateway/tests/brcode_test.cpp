/*
 * Tests the Pix BR Code helpers: the CRC-16/CCITT-FALSE checksum, building payloads from BrCode
 * fields, refusing fields the format cannot carry, and parsing payloads back. The two sample
 * payloads serve both as expected build output and as CRC vectors, because their last four
 * characters are the checksum itself. with_crc gives broken payloads a valid checksum, so the
 * parser gets past the CRC to the structural check under test.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "brcode.hpp"

namespace voxa_plena::gateway {
namespace {

// Published examples: the central bank's static-key sample and a payment provider's charge with an amount.
constexpr const char* kBankSample =
    "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR"
    "5913Fulano de Tal6008BRASILIA62070503***63041D3D";
// This sample carries an amount written as 1.00, which its build case gives as 100 cents.
constexpr const char* kProviderSample =
    "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-42665544000052040000530398654041.00"
    "5802BR5915Call_me_Awesome6009Sao_Paulo622905259134e2866f71427abf001000063047029";

struct CrcCase {
    std::string data;
    std::uint16_t crc;
};

class Crc16 : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16, WhenComputedThenMatchesTheCcittFalseValue) {
    EXPECT_EQ(crc16_ccitt_false(GetParam().data), GetParam().crc) << GetParam().data;
}

// The empty string yields the initial register value 0xFFFF. The samples are checked with their
// last four characters stripped, so each expected value is what that sample ends with.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crc16,
    ::testing::Values(CrcCase{"123456789", 0x29B1},  // the catalogued check value of CRC-16/CCITT-FALSE
                      CrcCase{"", 0xFFFF},
                      CrcCase{std::string(kBankSample).substr(0, std::string(kBankSample).size() - 4), 0x1D3D},
                      CrcCase{std::string(kProviderSample).substr(0, std::string(kProviderSample).size() - 4),
                              0x7029}));

struct BuildCase {
    std::string name;
    BrCode code;
    std::string expected;
};

class BuildBrCode : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildBrCode, WhenBuiltThenTheWholePayloadMatches) {
    auto built = build_br_code(GetParam().code);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built.value(), GetParam().expected);
}

// The third case shows accented letters folded to plain ones and 1050 cents written as 10.50. It
// puts the URL instead of a key into field 26, and its expected payload has an extra field 01
// after 000201.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildBrCode,
    ::testing::Values(BuildCase{"bank_sample",
                                {"123e4567-e12b-12d1-a456-426655440000", "", 0, "Fulano de Tal", "BRASILIA", "***"},
                                kBankSample},
                      BuildCase{"provider_sample_with_amount",
                                {"123e4567-e12b-12d1-a456-426655440000", "", 100, "Call_me_Awesome", "Sao_Paulo",
                                 "9134e2866f71427abf0010000"},
                                kProviderSample},
                      BuildCase{
                          "accents_folded_and_dynamic_url",
                          {"", "pix.example.com/qr/v2/abc", 1050, "Jo\u00e3o Gon\u00e7alves", "S\u00e3o Paulo", "pay1"},
                          "00020101021226470014br.gov.bcb.pix2525pix.example.com/qr/v2/abc520400005303986540510.50"
                          "5802BR5914Joao Goncalves6009Sao Paulo62080504pay16304A636"}),
    [](const auto& row) { return row.param.name; });

struct RefusedBuild {
    std::string name;
    BrCode code;
    std::string error;
};

class RefuseBrCode : public ::testing::TestWithParam<RefusedBuild> {};

TEST_P(RefuseBrCode, WhenAFieldBreaksTheFormatThenTheBuildNamesIt) {
    auto built = build_br_code(GetParam().code);
    // On an unexpected success the built payload is printed, to show what got through.
    ASSERT_FALSE(built.ok()) << built.value();
    EXPECT_EQ(built.error(), GetParam().error);
}

// The emoji row is refused with the same message as a 26-letter name, although its name is only
// five characters long.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefuseBrCode,
    ::testing::Values(RefusedBuild{"name_of_26",
                                   {"k", "", 0, std::string(26, 'N'), "Rio", "***"},
                                   "código Pix inválido: o nome do recebedor deve ter de 1 a 25 caracteres"},
                      RefusedBuild{"city_of_16",
                                   {"k", "", 0, "Ana", std::string(16, 'C'), "***"},
                                   "código Pix inválido: a cidade do recebedor deve ter de 1 a 15 caracteres"},
                      RefusedBuild{"emoji_in_name",
                                   {"k", "", 0, "Ana \xF0\x9F\x98\x80", "Rio", "***"},
                                   "código Pix inválido: o nome do recebedor deve ter de 1 a 25 caracteres"},
                      RefusedBuild{"key_and_url",
                                   {"k", "u", 0, "Ana", "Rio", "***"},
                                   "código Pix inválido: informe a chave Pix ou a URL, só uma delas"},
                      RefusedBuild{"txid_with_underscore",
                                   {"k", "", 0, "Ana", "Rio", "pay_1"},
                                   "código Pix inválido: o txid deve ter até 25 letras e dígitos"},
                      RefusedBuild{"key_too_long",
                                   {std::string(78, 'k'), "", 0, "Ana", "Rio", "***"},
                                   "código Pix inválido: chave Pix ou URL longa demais"}),
    [](const auto& row) { return row.param.name; });

TEST(ParseBrCode, WhenAPublishedCodeIsReadThenEveryFieldComesBack) {
    auto parsed = parse_br_code(kProviderSample);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Every field comes back, from the text 1.00 as 100 cents down to the txid.
    EXPECT_EQ(parsed.value(), (BrCode{"123e4567-e12b-12d1-a456-426655440000", "", 100, "Call_me_Awesome", "Sao_Paulo",
                                      "9134e2866f71427abf0010000"}));
}

TEST(ParseBrCode, WhenABuiltDynamicCodeIsReadThenItRoundTrips) {
    // 123456 cents has to go out as multi-digit text and return as the same number of cents.
    BrCode code{"", "pix.example.com/qr/v2/abc", 123456, "Loja", "Recife", "ABC123"};
    auto parsed = parse_br_code(build_br_code(code).value());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), code);
}

struct BrokenCode {
    std::string name;
    std::string payload;
    std::string error;
};

// Each payload below carries a correct CRC for its own text unless the case is about the CRC.
std::string with_crc(std::string body) {
    // The CRC field's tag 63 and length 04 are part of the checksummed text, so they are appended
    // before computing it.
    body += "6304";
    char crc[5];
    // %04X keeps leading zeros and uppercase hex, as the samples write them; the buffer holds the
    // four digits and the terminator.
    std::snprintf(crc, sizeof crc, "%04X", crc16_ccitt_false(body));
    return body + crc;
}

class RefuseParse : public ::testing::TestWithParam<BrokenCode> {};

TEST_P(RefuseParse, WhenTheCodeIsBrokenThenTheReasonIsGiven) {
    auto parsed = parse_br_code(GetParam().payload);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "código Pix inválido: " + GetParam().error);
}

// A field 26 of length 18 holding only the 14-character GUI subfield.
const std::string kAccount = "26180014br.gov.bcb.pix";  // GUI only, no key

// one_digit_changed edits the bank sample at offset 60 and keeps its old CRC. crc_missing cuts the
// sample to 100 characters, dropping field 63. length_past_end declares 99 characters where only
// three follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefuseParse,
    ::testing::Values(
        BrokenCode{"one_digit_changed", std::string(kBankSample).replace(60, 1, "9"), "CRC não confere"},
        BrokenCode{"crc_missing", std::string(kBankSample).substr(0, 100), "falta o CRC no fim (campo 63)"},
        BrokenCode{"length_past_end", with_crc("0002012699abc"), "campo 26 passa do fim"},
        BrokenCode{"letters_as_length", with_crc("00020126AB0014"), "campo malformado"},
        BrokenCode{"format_not_first", with_crc("5204000000020153039865802BR"),
                   "o código deve começar pelo campo 00 com 01"},
        BrokenCode{"dollar_currency", with_crc("0002015204000053038405802BR"), "a moeda (campo 53) deve ser 986"},
        BrokenCode{"no_key_nor_url", with_crc("000201" + kAccount + "5204000053039865802BR5903Ana6003Rio62070503***"),
                   "o campo 26 deve ter a chave ou a URL"},
        BrokenCode{"other_gui", with_crc("00020126180014br.gov.bcb.xyz5204000053039865802BR"),
                   "o campo 26 não é de Pix"},
        BrokenCode{"amount_with_comma",
                   with_crc("00020126230014br.gov.bcb.pix0101k5204000053039865405"
                            "10,005802BR5903Ana6003Rio62070503***"),
                   "valor (campo 54) malformado"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace voxa_plena::gateway
