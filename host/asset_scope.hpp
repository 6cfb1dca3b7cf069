#pragma once
// Serving files of the application data directory to the pages: only regular files
// beneath it, reached without following any link out of it.
#include <filesystem>
#include <string>
#include <string_view>

#include "unique_fd.hpp"

namespace voxa_plena::asset_scope {

struct AssetFile {
    int status = 404;  // 200 when the file was opened
    UniqueFd fd;
    std::uint64_t size = 0;
    std::string_view mime;
};

// `url_path` is the path of an asset address as the web view hands it over: the
// absolute file path, percent-encoded, after the leading "/".
AssetFile open_asset(std::string_view url_path, const std::filesystem::path& data_dir);

}  // namespace voxa_plena::asset_scope
