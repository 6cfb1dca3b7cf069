#pragma once
// Serving files of the application data directory to the pages: only regular files
// beneath it, reached without following any link out of it.
#include <filesystem>
#include <string>
#include <string_view>

namespace voxa_plena::asset_scope {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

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
