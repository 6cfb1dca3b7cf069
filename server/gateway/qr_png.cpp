/*
 * Encodes text as a QR symbol with libqrencode and renders it with libpng as a one-bit grayscale
 * PNG held in memory. qr_png checks the scale and text, encodes the text and sizes the picture.
 * png_of packs the modules into bit rows through rows_of, points libpng at each row and calls
 * write_png, whose write callback appends the bytes to a vector. The libpng structs live in
 * png_of, so write_png's longjmp error path leaves no C++ object to unwind.
 */
#include "qr_png.hpp"

#include <png.h>
#include <qrencode.h>

#include <cstddef>
#include <memory>
#include <string>

namespace voxa_plena::gateway {
namespace {

// Lets unique_ptr release the encoder's result with QRcode_free.
struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCode = std::unique_ptr<QRcode, QrDeleter>;

// One bit per pixel, rows packed as PNG keeps them (1: white); the low bit of each qrencode cell
// says dark. A picture of two colours in a byte a pixel took eight times the compressing.
std::vector<unsigned char> rows_of(const QRcode& code, int scale, int side, size_t row_bytes) {
    // Every byte starts at 0xFF, so the whole picture is white, including the quiet zone and row
    // padding; only dark modules clear bits.
    std::vector<unsigned char> rows(row_bytes * static_cast<size_t>(side), 0xFF);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            if ((code.data[y * code.width + x] & 1) == 0) continue;
            for (int dy = 0; dy < scale; ++dy) {
                size_t row = (static_cast<size_t>(kQuietZoneModules + y) * static_cast<size_t>(scale) +
                              static_cast<size_t>(dy)) *
                             row_bytes;
                for (int dx = 0; dx < scale; ++dx) {
                    size_t column = static_cast<size_t>(kQuietZoneModules + x) * static_cast<size_t>(scale) +
                                    static_cast<size_t>(dx);
                    // Pixels are packed most significant bit first: column 10 clears bit 0x80 >> 2
                    // = 0x20 of byte 1 in its row.
                    rows[row + column / 8] &= static_cast<unsigned char>(~(0x80U >> (column % 8)));
                }
            }
        }
    }
    return rows;
}

void append_png(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp /*png*/) {}

// libpng reports errors by longjmp, so nothing with a destructor is made between setjmp and it.
bool write_png(png_structp png, png_infop info, png_bytepp rows, int side, std::vector<unsigned char>* out) {
    // A libpng error jumps back here with setjmp returning nonzero, so the function reports false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_png, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

Result<std::vector<unsigned char>> png_of(const QRcode& code, int scale, int side) {
    // Rows round up to whole bytes: a side of 264 pixels needs 33 bytes, and a side of 265 needs
    // 34.
    const size_t row_bytes = (static_cast<size_t>(side) + 7) / 8;
    std::vector<unsigned char> rows = rows_of(code, scale, side, row_bytes);
    std::vector<png_bytep> starts;
    for (size_t at = 0; at < rows.size(); at += row_bytes) starts.push_back(rows.data() + at);
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool written = info != nullptr && write_png(png, info, starts.data(), side, &out);
    // This runs on every path, including a longjmp out of write_png, so the libpng structs are
    // released before the result is decided.
    png_destroy_write_struct(&png, &info);
    if (!written) return fail("falha ao gerar a imagem do QR Code");
    return out;
}

}  // namespace

Result<QrPicture> qr_png(std::string_view text, int scale) {
    if (scale < 1 || scale > 32) return fail("escala do QR Code fora de 1 a 32");
    if (text.empty()) return fail("texto vazio para o QR Code");
    QrCode code{QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                  QR_ECLEVEL_M)};
    if (!code) return fail("texto longo demais para um QR Code");
    // A version 1 symbol is 21 modules wide, so at scale 8 the side is (21 + 8) × 8 = 232 pixels.
    int side = (code->width + 2 * kQuietZoneModules) * scale;
    auto png = png_of(*code, scale, side);
    if (!png) return fail(png.error());
    return QrPicture{std::move(png).value(), code->width, side};
}

}  // namespace voxa_plena::gateway
