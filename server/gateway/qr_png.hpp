#pragma once
// A QR Code as a PNG picture in memory: black modules on white with the standard quiet zone.
#include <string_view>
#include <vector>

#include "result.hpp"

namespace voxa_plena::gateway {

struct QrPicture {
    std::vector<unsigned char> png;
    int modules = 0;  // modules per side: 17 + 4 × version
    int pixels = 0;   // picture side: (modules + 2 × quiet zone) × scale
};

inline constexpr int kQuietZoneModules = 4;

// Byte mode, error correction level M, the smallest version that holds the text.
Result<QrPicture> qr_png(std::string_view text, int scale = 8);

}  // namespace voxa_plena::gateway
