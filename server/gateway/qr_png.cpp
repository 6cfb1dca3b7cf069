#include "qr_png.hpp"

#include <png.h>
#include <qrencode.h>

#include <cstddef>
#include <memory>
#include <string>

namespace voxa_plena::gateway {
namespace {

struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCode = std::unique_ptr<QRcode, QrDeleter>;

// One grey byte per pixel; the low bit of each qrencode cell says dark.
std::vector<unsigned char> pixels_of(const QRcode& code, int scale, int side) {
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * static_cast<size_t>(side), 0xFF);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            if ((code.data[y * code.width + x] & 1) == 0) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto row = pixels.begin() + static_cast<std::ptrdiff_t>((kQuietZoneModules + y) * scale + dy) * side;
                std::fill_n(row + static_cast<std::ptrdiff_t>(kQuietZoneModules + x) * scale, scale, 0x00);
            }
        }
    }
    return pixels;
}

Result<std::vector<unsigned char>> png_of(const std::vector<unsigned char>& pixels, int side) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_GRAY;
    // Room for the worst case, so the image is compressed once: asking for the size first
    // compresses it twice.
    std::vector<unsigned char> png(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) {
        return fail("falha ao gerar a imagem do QR Code: " + std::string(image.message));
    }
    png.resize(size);
    return png;
}

}  // namespace

Result<QrPicture> qr_png(std::string_view text, int scale) {
    if (scale < 1 || scale > 32) return fail("escala do QR Code fora de 1 a 32");
    if (text.empty()) return fail("texto vazio para o QR Code");
    QrCode code{QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                  QR_ECLEVEL_M)};
    if (!code) return fail("texto longo demais para um QR Code");
    int side = (code->width + 2 * kQuietZoneModules) * scale;
    auto png = png_of(pixels_of(*code, scale, side), side);
    if (!png) return fail(png.error());
    return QrPicture{std::move(png).value(), code->width, side};
}

}  // namespace voxa_plena::gateway
