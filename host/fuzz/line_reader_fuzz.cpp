// The agent line reader over any byte stream cut into any chunks: lines within the cap come
// out exactly as a plain split gives them, longer ones as the one error line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "line_forwarder.hpp"

namespace {

constexpr size_t cap = 64;

// The expected lines: split at line feeds, one carriage return before each removed.
std::vector<std::string> plain_split(std::string_view stream) {
    std::vector<std::string> out;
    while (!stream.empty()) {
        size_t end = stream.find('\n');
        std::string line(stream.substr(0, end));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line.size() > cap ? voxa_plena::live_agent::overlong_line_event : line);
        if (end == std::string_view::npos) break;
        stream.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

// The first byte sets the chunk size; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = size_t{data[0]} % 97 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> lines;
    voxa_plena::live_agent::LineSplitter splitter([&](std::string& line) { lines.push_back(line); }, cap);
    for (size_t at = 0; at < stream.size(); at += chunk) splitter.feed(stream.substr(at, chunk));
    splitter.finish();
    FUZZ_CHECK(lines == plain_split(stream));
    return 0;
}
