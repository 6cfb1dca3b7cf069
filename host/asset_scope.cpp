/*
 * Maps an asset address path to an open, read-only descriptor of a regular file inside the data
 * directory, with a status code, size and MIME type. open_asset decodes the path and refuses any
 * ".." component. It then strips the data directory prefix, either as given or as resolved by
 * realpath. The rest is opened relative to a descriptor of the resolved root, through openat2 with
 * RESOLVE_BENEATH or through a walk that refuses every link, so no link can lead outside the root.
 */
#include "asset_scope.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <glib.h>

#include "content_types.hpp"
#include "glib_ptr.hpp"

namespace voxa_plena::asset_scope {
namespace fs = std::filesystem;

namespace {

constexpr int forbidden = 403;
constexpr int not_found = 404;

// NULL (refused) for malformed escapes and for an encoded NUL.
std::optional<std::string> decode(std::string_view url_path) {
    std::string raw(url_path);
    g_char_ptr decoded(g_uri_unescape_string(raw.c_str(), nullptr));
    if (!decoded) return std::nullopt;
    std::string out(decoded.get());
    // Leading slashes collapse to one, so "//home/u/x.png" becomes "/home/u/x.png"; a path that is
    // empty or made only of slashes is refused.
    size_t slashes = out.find_first_not_of('/');
    if (slashes == std::string::npos) return std::nullopt;
    return "/" + out.substr(slashes);
}

bool has_parent_step(const fs::path& path) {
    for (const auto& part : path) {
        if (part == "..") return true;
    }
    return false;
}

// The part of `path` below `root`, or empty when it is not strictly below.
fs::path below(const fs::path& path, const fs::path& root) {
    // With root "/home/u/data", "/home/u/data/assets/a.png" gives "assets/a.png"; the root itself
    // gives "." and "/home/u/other" starts with "..", so both answer empty.
    fs::path rest = path.lexically_normal().lexically_relative(root);
    if (rest.empty() || rest == "." || *rest.begin() == "..") return {};
    // A trailing slash leaves an empty last element, and parent_path drops it.
    return rest.has_filename() ? rest : rest.parent_path();
}

int open_beneath(int root_fd, const fs::path& relative) {
    open_how how{};
    // O_NONBLOCK: a FIFO must not hang the open; the caller refuses it as not a regular file.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    // Only ENOSYS and EPERM fall back; any other failure, including a path refused for leaving the
    // root, is final and keeps its errno.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    // Kernels or sandboxes without openat2: walk the path refusing every link.
    UniqueFd dir(::dup(root_fd));
    // Every component but the last must be a directory, and O_NOFOLLOW makes any link component
    // fail; the last one gets O_NONBLOCK, as in the openat2 call.
    auto last = std::prev(relative.end());
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (it == last ? O_NONBLOCK : O_DIRECTORY);
        int next = ::openat(dir.get(), it->c_str(), flags);
        if (next < 0) return -1;
        dir = UniqueFd(next);
    }
    return dir.release();
}

// A missing path answers 404; every other failure, such as a link refused on the way, answers 403.
int status_for(int err) { return err == ENOENT || err == ENOTDIR ? not_found : forbidden; }

}  // namespace

AssetFile open_asset(std::string_view url_path, const fs::path& data_dir) {
    AssetFile out;
    auto decoded = decode(url_path);
    if (!decoded || has_parent_step(*decoded)) {
        out.status = forbidden;
        return out;
    }
    fs::path requested = *decoded;
    char resolved[PATH_MAX];
    // If the data directory cannot be resolved, the status stays at the default of 404.
    if (!::realpath(data_dir.c_str(), resolved)) return out;
    fs::path root = resolved;
    fs::path given = data_dir.lexically_normal();
    if (!given.has_filename()) given = given.parent_path();
    // The path is tried against the directory as given, then against its resolved form, so a page
    // may use either when the data directory sits behind a link.
    fs::path relative = below(requested, given);
    if (relative.empty()) relative = below(requested, root);
    if (relative.empty()) {
        out.status = forbidden;
        return out;
    }
    UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.get() < 0) return out;
    UniqueFd fd(open_beneath(root_fd.get(), relative));
    if (fd.get() < 0) {
        out.status = status_for(errno);
        return out;
    }
    struct stat st {};
    // The type is checked with fstat on the opened descriptor, so it is the file actually served
    // that must be regular.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.status = forbidden;
        return out;
    }
    out.status = 200;
    out.fd = std::move(fd);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mime = mime_for(requested.native());
    return out;
}

}  // namespace voxa_plena::asset_scope
