/*
 * Serves files kept in a table of Brotli-compressed entries: find locates an entry by its exact
 * path, and load decompresses that entry and pairs the bytes with its MIME type, giving nullopt
 * when the path is unknown or decoding fails.
 */
#include "content.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace voxa_plena {

const ContentEntry* ContentTable::find(std::string_view path) const {
    // The binary search needs entries_ sorted by path; lower_bound gives the first entry not less
    // than the key, so the equality test rejects near misses.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const ContentEntry& entry, std::string_view key) { return entry.path < key; });
    return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<ContentFile> ContentTable::load(std::string_view path) const {
    const ContentEntry* entry = find(path);
    if (!entry) return std::nullopt;
    auto bytes = decompress(*entry);
    if (!bytes) return std::nullopt;
    return ContentFile{entry->mime, std::move(*bytes)};
}

std::optional<std::string> decompress(const ContentEntry& entry) {
    // The output buffer is sized to the recorded size, and a decode yielding any other length is
    // refused.
    std::string bytes(entry.size, '\0');
    size_t decoded = bytes.size();
    auto result =
        BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()),
                                &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
    return bytes;
}

}  // namespace voxa_plena
