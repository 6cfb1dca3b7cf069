#pragma once
// The configuration document config.json in the application data directory: the
// host stores and hands out its text without looking inside.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace voxa_plena::config_file {

// Far above the largest document the pages write (every list at its limit), far below what
// would stall a window that loads it.
inline constexpr size_t max_config_bytes = size_t{4} * 1024 * 1024;

Result<std::filesystem::path> config_path(AppHandle& app);

// The stored text, or nullopt when there is no file yet.
Result<std::optional<std::string>> config_load(AppHandle& app);
Status config_save(AppHandle& app, std::string_view contents);
Status config_reset(AppHandle& app);

}  // namespace voxa_plena::config_file
