#pragma once
// Pictures and sounds imported by the operator, kept in the assets folder of the
// application data directory and loaded by the pages through the asset scheme.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace voxa_plena::asset_store {

inline constexpr std::array<std::string_view, 7> asset_extensions{"png", "jpg", "jpeg", "webp", "mp3", "wav", "ogg"};
inline constexpr size_t max_asset_bytes = size_t{16} * 1024 * 1024;

Result<std::filesystem::path> assets_dir(AppHandle& app);

Result<std::string> asset_root(AppHandle& app);
// The stored name for a file of `size` bytes, or why it would be refused; lets a caller
// refuse before it has the bytes in hand.
Result<std::string> asset_check(std::string_view name, size_t size);
Result<std::string> asset_store(AppHandle& app, std::string_view name, std::span<const std::uint8_t> bytes);
Status asset_remove(AppHandle& app, std::string_view name);

}  // namespace voxa_plena::asset_store
