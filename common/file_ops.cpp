#include "file_ops.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

#include "text.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::file_ops {
namespace {

Error errno_error() { return fail(os_error(errno)); }

}  // namespace

Status make_dirs(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!error) return Done{};
    // A file where a folder should be: reported as mkdir itself reports it.
    int code = error.value() == ENOTDIR ? EEXIST : error.value();
    return fail(os_error(code));
}

Status write_all(const std::filesystem::path& file, std::string_view bytes, Sync sync) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return errno_error();
    if (auto written = write_fd(fd.get(), bytes); !written) return written;
    if (sync == Sync::yes && ::fsync(fd.get()) != 0) return errno_error();
    if (fd.close() != 0) return errno_error();
    return Done{};
}

Status write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Done{};
}

Status replace(const std::filesystem::path& from, const std::filesystem::path& to, Sync sync) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    if (sync == Sync::yes) {
        // The rename itself is only durable once its folder is flushed; the file is
        // already in place, so a failure here changes nothing the caller can act on.
        UniqueFd dir(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) (void)::fsync(dir.get());
    }
    return Done{};
}

Status remove_file(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return Done{};
    return errno_error();
}

Result<std::optional<std::string>> read_all(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return errno_error();
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace voxa_plena::file_ops
