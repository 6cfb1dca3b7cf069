#pragma once
// A bundle of files carried inside a program, stored Brotli-compressed at build time.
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

    // The stored entry (compressed bytes and MIME type), for a server that sends them as they are.
    const ContentEntry* find(std::string_view path) const;
    // The decompressed file, or nullopt for an unknown path or damaged data.
    std::optional<ContentFile> load(std::string_view path) const;
    std::span<const ContentEntry> entries() const { return entries_; }

private:
    std::span<const ContentEntry> entries_;
};

// The entry's original bytes, or nullopt for damaged data.
std::optional<std::string> decompress(const ContentEntry& entry);

// The table generated from web/ for this build (library voxa_web_content).
ContentTable web_content();

}  // namespace voxa_plena
