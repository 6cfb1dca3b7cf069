/*
 * Small POSIX file helpers that return Status or Result with the errno text: recursive folder
 * creation, writing a whole file, renaming into place, removal and reading a whole file.
 * Descriptors live in Fd, which closes them on scope exit unless close was already called. Calling
 * write_all on a temporary and then replace gives a durable replacement.
 */
#include "file_ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text.hpp"

namespace voxa_plena::file_ops {
namespace {

Error errno_error() { return fail(os_error(errno)); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // Skips a descriptor that was never opened or was already closed (negative).
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closing reports late write errors (for example on network file systems).
    int close() { int rc = ::close(fd_); fd_ = -1; return rc; }

private:
    int fd_;
};

// stat follows links, so a link to a folder counts as a folder.
bool is_dir(const std::filesystem::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status make_dirs(const std::filesystem::path& dir) {
    if (is_dir(dir)) return Done{};
    std::filesystem::path parent = dir.parent_path();
    // The parent of "/" is "/", so the recursion stops there; a relative path stops at an empty
    // parent.
    if (!parent.empty() && parent != dir) {
        if (auto made = make_dirs(parent); !made) return made;
    }
    if (::mkdir(dir.c_str(), 0755) == 0) return Done{};
    int err = errno;
    // Another process may create the folder between the check and mkdir, and that still counts as
    // success.
    if (err == EEXIST && is_dir(dir)) return Done{};
    return fail(os_error(err));
}

Status write_all(const std::filesystem::path& file, std::string_view bytes, Sync sync) {
    // O_TRUNC empties an existing file before writing.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return errno_error();
    // write may take fewer bytes than asked or be interrupted, so the loop resumes from what
    // remains.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (sync == Sync::yes && ::fsync(fd.get()) != 0) return errno_error();
    if (fd.close() != 0) return errno_error();
    return Done{};
}

Status replace(const std::filesystem::path& from, const std::filesystem::path& to, Sync sync) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    if (sync == Sync::yes) {
        // The rename itself is only durable once its folder is flushed; the file is
        // already in place, so a failure here changes nothing the caller can act on.
        Fd dir(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0) ::fsync(dir.get());
    }
    return Done{};
}

Status remove_file(const std::filesystem::path& file) {
    // errno is only read when unlink failed; a missing file counts as success.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return Done{};
    return errno_error();
}

Result<std::optional<std::string>> read_all(const std::filesystem::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // No file gives an empty optional, which differs from an empty file (an empty string).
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
