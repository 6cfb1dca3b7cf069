/*
 * Wraps POSIX file calls so each failure becomes an Error with os_error's text, and so that
 * writing never follows a link or blocks on a FIFO or device. The calls ending in _at work through
 * a folder descriptor, usually from open_own_dir, so every step lands in that folder even if its
 * path is changed later. A write opens the file, checks that it is regular, truncates, writes,
 * optionally fsyncs and then closes with a check. replace_at builds on write_at with a temporary
 * file and renameat.
 */
#include "file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

#include "text.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::file_ops {
namespace {

// Reads errno when it is called, so it must come straight after the failing call, before anything
// else can change errno.
Error errno_error() { return fail(os_error(errno)); }

// Used for sockets, FIFOs and devices, which have no errno of their own to report.
const std::string not_regular = "não é um arquivo comum";

Status regular_mode(mode_t mode) {
    // ELOOP is also what an O_NOFOLLOW open reports for a link, so a link seen by lstat or fstatat
    // gives the same message.
    if (S_ISLNK(mode)) return fail(os_error(ELOOP));
    if (S_ISDIR(mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(mode)) return fail(not_regular);
    return Done{};
}

// O_NONBLOCK keeps a FIFO from hanging the open; a regular file ignores it.
constexpr int write_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int read_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

Status write_open_file(const UniqueFd& fd, std::string_view bytes, Sync sync) {
    // write_flags has no O_TRUNC, so truncation comes only after this check and nothing but a
    // regular file is ever truncated.
    if (auto checked = regular_file(fd.get()); !checked) return checked;
    if (::ftruncate(fd.get(), 0) != 0) return errno_error();
    if (auto written = write_fd(fd.get(), bytes); !written) return written;
    if (sync == Sync::yes && ::fsync(fd.get()) != 0) return errno_error();
    return Done{};
}

// Why a folder could not be opened as one: a link is refused as a loop would be, a file
// is reported as mkdir itself reports it.
int not_a_folder(const std::filesystem::path& dir) {
    struct stat st {};
    // If lstat fails, the answer falls back to EEXIST.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
}

Status close_checked(UniqueFd& fd) {
    // A write error that shows up only at close still fails the write.
    if (fd.close() != 0) return errno_error();
    return Done{};
}

}  // namespace

Status regular_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_error();
    return regular_mode(st.st_mode);
}

Status make_dirs(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!error) return Done{};
    // A file where a folder should be: reported as mkdir itself reports it.
    int code = error.value() == ENOTDIR ? EEXIST : error.value();
    return fail(os_error(code));
}

Status write_all(const std::filesystem::path& file, std::string_view bytes, Sync sync) {
    UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno_error();
    // Opens the parent and delegates, so a path-based write gets the same checks as write_at.
    return write_at(dir, file.filename().native(), bytes, sync);
}

Result<UniqueFd> open_own_dir(const std::filesystem::path& dir) {
    if (auto made = make_dirs(dir.parent_path()); !made) return Error{made.error()};
    // EEXIST is allowed so an existing folder is reused; whether it really is a folder is settled
    // by the O_NOFOLLOW open below.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno_error();
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(os_error(errno == ENOTDIR ? not_a_folder(dir) : errno));
    return fd;
}

Status write_at(const UniqueFd& dir, std::string_view name, std::string_view bytes, Sync sync) {
    std::string entry(name);
    // The 0644 mode applies only when the file is created; an existing file keeps its own mode.
    UniqueFd fd(::openat(dir.get(), entry.c_str(), write_flags, 0644));
    if (!fd.valid()) return errno_error();
    if (auto written = write_open_file(fd, bytes, sync); !written) return written;
    return close_checked(fd);
}

Status replace_at(const UniqueFd& dir, std::string_view name, std::string_view bytes, Sync sync) {
    std::string entry(name);
    struct stat st {};
    // The target is checked before any temporary is made, so a refused name leaves nothing behind;
    // ENOENT simply means a first write.
    if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (auto checked = regular_mode(st.st_mode); !checked) return checked;
    } else if (errno != ENOENT) {
        return errno_error();
    }
    std::string temporary = entry + ".tmp";
    // A stale temporary (even a link) goes first, so the write below never lands elsewhere.
    if (auto removed = remove_at(dir, temporary); !removed) return removed;
    // A failed write removes its partial temporary, and the target keeps its old bytes.
    if (auto written = write_at(dir, temporary, bytes, sync); !written) {
        (void)remove_at(dir, temporary);
        return written;
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), entry.c_str()) != 0) {
        // errno is captured before remove_at, which may change it, so the rename's own error is
        // the one reported.
        auto error = errno_error();
        (void)remove_at(dir, temporary);
        return error;
    }
    // The folder flush makes the rename itself durable; its failure is ignored because the new
    // bytes are already in place.
    if (sync == Sync::yes) (void)::fsync(dir.get());
    return Done{};
}

Result<UniqueFd> open_append_at(const UniqueFd& dir, std::string_view name, int extra_flags) {
    std::string entry(name);
    // Write-only unless the caller reads the file back too.
    int access = (extra_flags & O_ACCMODE) == O_RDWR ? 0 : O_WRONLY;
    UniqueFd fd(::openat(dir.get(), entry.c_str(),
                         access | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags, 0600));
    if (!fd.valid()) return errno_error();
    // O_NOFOLLOW refuses only a link, so a FIFO or device that opened is still refused here.
    if (auto checked = regular_file(fd.get()); !checked) return Error{checked.error()};
    return fd;
}

Status remove_at(const UniqueFd& dir, std::string_view name) {
    std::string entry(name);
    // Flags of 0 mean a folder is never removed: unlinkat fails on it.
    if (::unlinkat(dir.get(), entry.c_str(), 0) == 0 || errno == ENOENT) return Done{};
    return errno_error();
}

Status write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A short write just moves the view forward and the loop writes the rest; EINTR retries
        // the same bytes.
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

Result<std::optional<std::string>> read_all(const std::filesystem::path& file, size_t max_bytes) {
    UniqueFd fd(::open(file.c_str(), read_flags));
    if (!fd.valid()) {
        // A missing file is a successful nullopt; an empty file gives an empty string instead.
        if (errno == ENOENT) return std::optional<std::string>{};
        return errno_error();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno_error();
    if (auto checked = regular_mode(st.st_mode); !checked) return Error{checked.error()};
    // The size from fstat refuses a file that is too large before any byte is read.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return fail("arquivo com " + std::to_string(st.st_size) + " bytes; máximo " + std::to_string(max_bytes));
    }
    std::string out;
    // The file is read in 64 KiB chunks until read returns 0.
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        // A file that grows while read is still held to the bound.
        if (out.size() > max_bytes) {
            return fail("arquivo com mais de " + std::to_string(max_bytes) + " bytes; máximo " +
                        std::to_string(max_bytes));
        }
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace voxa_plena::file_ops
