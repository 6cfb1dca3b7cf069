#pragma once
// File-name guard for names that pages hand to the host, and where the data directory lives.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace voxa_plena::paths {

// The trimmed name when it is a bare file name with one of the allowed
// extensions (compared case-insensitively); otherwise the Portuguese refusal.
Result<std::string> safe_file_name(std::string_view name, std::span<const std::string_view> allowed_extensions);

using EnvLookup = std::function<const char*(const char*)>;

// $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env);

}  // namespace voxa_plena::paths
