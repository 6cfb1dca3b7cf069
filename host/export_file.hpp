#pragma once
// Writes the exported live log into the exports folder of the application data directory.
#include <array>
#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace voxa_plena::export_file {

inline constexpr std::array<std::string_view, 2> export_extensions{"txt", "json"};
inline constexpr size_t max_export_bytes = size_t{4} * 1024 * 1024;

// The absolute path of the written file.
Result<std::string> export_save(AppHandle& app, std::string_view name, std::string_view contents);

// Adds a further part to an export that export_save began: a whole session outgrows one text.
Result<std::string> export_append(AppHandle& app, std::string_view name, std::string_view contents);

}  // namespace voxa_plena::export_file
