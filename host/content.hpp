#pragma once
// The web bundle carried inside the host, stored Brotli-compressed at build time.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voxa_plena {

struct ContentEntry {
    std::string_view path;  // from the bundle root, for example "/js/round.mjs"
    std::string_view mime;
    std::string_view compressed;
    size_t size;  // decompressed
};

struct ContentFile {
    std::string_view mime;
    std::string bytes;
};

class ContentTable {
public:
    ContentTable() = default;
    // Entries sorted by path, as the embedding tool writes them.
    explicit ContentTable(std::span<const ContentEntry> entries) : entries_(entries) {}

    const ContentEntry* find(std::string_view path) const;
    // The decompressed file, or nullopt for an unknown path or damaged data.
    std::optional<ContentFile> load(std::string_view path) const;
    std::span<const ContentEntry> entries() const { return entries_; }

private:
    std::span<const ContentEntry> entries_;
};

// The table generated from web/ for this build.
ContentTable web_content();

}  // namespace voxa_plena
