/*
 * Checks the QR-to-PNG encoder and the base64 helpers from the outside. The size test reads the
 * PNG header bytes directly to confirm that the picture moves to the next QR version exactly when
 * the byte count passes a version's capacity. The pixel test decodes the image with libpng and
 * probes the quiet zone and two finder patterns. The base64 table covers each padding length and
 * the two characters that differ between alphabets.
 */
#include <gtest/gtest.h>

#include <png.h>

#include "base64.hpp"
#include "qr_png.hpp"

namespace voxa_plena::gateway {
namespace {

// Reads four bytes from `at` onward as a big-endian unsigned value, the byte order PNG uses for
// chunk fields; the caller must make sure at + 3 is inside the vector.
std::uint32_t big_endian_at(const std::vector<unsigned char>& bytes, size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Reads the picture back as one grey byte per pixel.
std::vector<unsigned char> grey_pixels(const std::vector<unsigned char>& png, size_t side) {
    // The simplified libpng API needs a zero-filled png_image with its version set before any
    // read; any failure returns an empty vector, which the caller's size assertion catches.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    // Asking for PNG_FORMAT_GRAY makes libpng convert whatever format was stored, so black reads
    // as 0x00 and white as 0xFF however the encoder wrote them.
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(side * side);
    // A row stride of 0 lets libpng use packed rows, so the buffer assumes the image is exactly
    // `side` by `side`.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

struct VersionCase {
    std::string name;
    size_t bytes;
    int modules;  // byte mode, level M: version 1 holds 14 bytes, 7 holds 122, 8 holds 152
};

class QrPng : public ::testing::TestWithParam<VersionCase> {};

TEST_P(QrPng, WhenEncodedThenThePngHasTheSizeOfItsVersion) {
    int scale = 3;
    // Filling the text with one repeated letter makes the byte count alone choose the version.
    auto picture = qr_png(std::string(GetParam().bytes, 'x'), scale);
    ASSERT_TRUE(picture.ok()) << picture.error();
    const auto& png = picture.value().png;
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 8-byte signature and the IHDR length and type fields come first, and width and height
    // sit at offsets 16 and 20, so more than 24 bytes must exist before they are read.
    ASSERT_GT(png.size(), 24u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    int side = (GetParam().modules + 2 * kQuietZoneModules) * scale;
    EXPECT_EQ(picture.value().modules, GetParam().modules);
    EXPECT_EQ(big_endian_at(png, 16), static_cast<std::uint32_t>(side));
    EXPECT_EQ(big_endian_at(png, 20), static_cast<std::uint32_t>(side));
}

// Each version is probed at its last fitting byte count and one byte past it, so an off-by-one in
// the capacity check shows up as the wrong side; each version step adds 4 modules (21 to 25, 45 to
// 49).
INSTANTIATE_TEST_SUITE_P(Cases, QrPng,
                         ::testing::Values(VersionCase{"fits_version_1", 14, 21},
                                           VersionCase{"just_past_version_1", 15, 25},
                                           VersionCase{"fits_version_7", 122, 45},
                                           VersionCase{"just_past_version_7", 123, 49}),
                         [](const auto& row) { return row.param.name; });

TEST(QrPngPixels, WhenReadBackThenTheQuietZoneIsWhiteAndTheFinderCornerIsBlack) {
    int scale = 2;
    auto picture = qr_png("00020126580014br.gov.bcb.pix", scale);
    ASSERT_TRUE(picture.ok()) << picture.error();
    const auto side = static_cast<size_t>(picture.value().pixels);
    auto pixels = grey_pixels(picture.value().png, side);
    ASSERT_EQ(pixels.size(), side * side);
    // `edge` is the quiet zone's width in pixels, which is also the index of the first pixel of
    // the symbol.
    const auto edge = static_cast<size_t>(kQuietZoneModules * scale);
    const auto module = static_cast<size_t>(scale);
    for (size_t i = 0; i < side; ++i) {
        ASSERT_EQ(pixels[i], 0xFF) << "top row " << i;
        ASSERT_EQ(pixels[i * side + side - 1], 0xFF) << "right column " << i;
    }
    // In module terms, row 2 and column 1 of the symbol falls in the light ring of the 7-by-7
    // top-left finder, between its dark outer ring and its dark centre.
    EXPECT_EQ(pixels[edge * side + edge], 0x00);                          // top-left finder
    EXPECT_EQ(pixels[edge * side + side - edge - 1], 0x00);               // top-right finder
    EXPECT_EQ(pixels[(edge + 2 * module) * side + edge + module], 0xFF);  // finder's white ring
}

TEST(QrPng, WhenTheTextIsTooLongForAnyVersionThenItFails) {
    // 3000 bytes is more than version 40 holds in byte mode at any correction level.
    auto picture = qr_png(std::string(3000, 'x'));
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error(), "texto longo demais para um QR Code");
}

struct Base64Case {
    std::string plain;
    std::string encoded;
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, WhenEncodedAndDecodedThenTheStandardAlphabetWithPaddingIsUsed) {
    // Building bytes from the string keeps "\xfb\xff" as two high bytes.
    std::vector<unsigned char> bytes(GetParam().plain.begin(), GetParam().plain.end());
    EXPECT_EQ(base64_encode(bytes), GetParam().encoded);
    EXPECT_EQ(base64_decode(GetParam().encoded), bytes);
}

// "f", "fo" and "foo" need two, one and zero '=' pads; 0xFB 0xFF splits into the 6-bit groups 62,
// 63 and 60, giving '+', '/', '8' and one pad.
INSTANTIATE_TEST_SUITE_P(Cases, Base64,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"\xfb\xff", "+/8="}));

TEST(Base64Decode, WhenTheTextIsNotBase64ThenNothingComesBack) {
    // '!' lies outside every base64 alphabet, and "-_8=" is the URL-safe spelling of "+/8=", which
    // the standard decoder must refuse.
    EXPECT_FALSE(base64_decode("Zm9v!").has_value());
    EXPECT_FALSE(base64_decode("-_8=").has_value());
}

}  // namespace
}  // namespace voxa_plena::gateway
