#pragma once
// File steps that report the system's error as "<description> (os error N)".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::file_ops {

// Creates the folder and any missing parents; an existing folder is fine.
Status make_dirs(const std::filesystem::path& dir);

enum class Sync { no, yes };

// Creates or truncates the file and writes every byte. A link or anything but a regular
// file in its place is refused, never followed or blocked on.
Status write_all(const std::filesystem::path& file, std::string_view bytes, Sync sync = Sync::no);

// Creates the folder (and its parents) and opens it; a link in its place is refused, so
// what is written through the answer stays in that very folder.
Result<UniqueFd> open_own_dir(const std::filesystem::path& dir);

// write_all for the entry `name` of an open folder.
Status write_at(const UniqueFd& dir, std::string_view name, std::string_view bytes, Sync sync = Sync::no);

// Replaces the entry `name` of an open folder by way of "<name>.tmp" and a rename, so the old
// bytes stay whole until the new ones are all written. Anything but a regular file in the
// name's place is refused as write_at refuses it.
Status replace_at(const UniqueFd& dir, std::string_view name, std::string_view bytes, Sync sync = Sync::no);

// Opens the entry `name` of an open folder to append to it (O_RDWR and O_CREAT may be added); a
// link or anything but a regular file in its place is refused, never followed or blocked on.
Result<UniqueFd> open_append_at(const UniqueFd& dir, std::string_view name, int extra_flags = 0);

// Refuses anything but a regular file behind the descriptor, naming a folder as the system would.
Status regular_file(int fd);

// Deletes the entry `name` of an open folder (a link goes, never its target); missing counts as deleted.
Status remove_at(const UniqueFd& dir, std::string_view name);

// Writes every byte to an open descriptor.
Status write_fd(int fd, std::string_view bytes);

// Renames over the target; with Sync::yes also flushes the folder that holds it.
Status replace(const std::filesystem::path& from, const std::filesystem::path& to, Sync sync = Sync::no);

// Deletes the file; a missing file counts as deleted.
Status remove_file(const std::filesystem::path& file);

// The whole file, or nullopt when it does not exist. Only a regular file is read: a link,
// a FIFO or a device in its place is refused without blocking. A file of more than
// `max_bytes` is refused unread.
Result<std::optional<std::string>> read_all(const std::filesystem::path& file, size_t max_bytes = SIZE_MAX);

}  // namespace voxa_plena::file_ops
