#pragma once
// File steps that report the system's error as "<description> (os error N)".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace voxa_plena::file_ops {

// Creates the folder and any missing parents; an existing folder is fine.
Status make_dirs(const std::filesystem::path& dir);

enum class Sync { no, yes };

// Creates or truncates the file and writes every byte.
Status write_all(const std::filesystem::path& file, std::string_view bytes, Sync sync = Sync::no);

// Writes every byte to an open descriptor.
Status write_fd(int fd, std::string_view bytes);

// Renames over the target; with Sync::yes also flushes the folder that holds it.
Status replace(const std::filesystem::path& from, const std::filesystem::path& to, Sync sync = Sync::no);

// Deletes the file; a missing file counts as deleted.
Status remove_file(const std::filesystem::path& file);

// The whole file, or nullopt when it does not exist.
Result<std::optional<std::string>> read_all(const std::filesystem::path& file);

}  // namespace voxa_plena::file_ops
