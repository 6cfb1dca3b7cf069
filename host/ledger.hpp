#pragma once
// The session's ledger: every live log entry the stage hands over, appended as one JSON line to a
// file of its own under the data folder, so that a whole live outlasts the page's bounded log and
// a crash of the host.
#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::ledger {

inline constexpr size_t max_batch_entries = 500;
// Bytes of whole lines answered per read; the page asks again from `next`.
inline constexpr size_t read_chunk_bytes = size_t{1} << 20;
inline constexpr std::chrono::seconds sync_interval{1};

using SteadyClock = std::chrono::steady_clock;

// One session: the host names its file from the start time; pages never name it.
struct Ledger {
    std::string file_name;
    std::filesystem::path file;  // empty until the first append opens it
    UniqueFd fd;                 // read and appended through; the path is only checked against it
    SteadyClock::time_point last_sync{};
};

// "<UTC start as ISO 8601 basic, with milliseconds>.jsonl", e.g. 20240501T231503.000Z.jsonl.
std::string session_file_name(std::chrono::system_clock::time_point start);

Ledger open_session(std::chrono::system_clock::time_point start);

// The Portuguese refusal of an entry, or Done when it has the shape of a live log entry.
Status check_entry(const nlohmann::json& entry);

// Appends the batch and answers how many entries were written. A refused batch leaves the
// file as it was, so the page's retry writes it once. When the session's file was deleted or
// replaced since the last append, a new file takes over (named from the current time).
Result<size_t> append(AppHandle& app, Ledger& ledger, const nlohmann::json& entries, SteadyClock::time_point now);

// From a byte offset: {entries, next, done}. Torn, damaged or too deeply nested lines are skipped.
Result<nlohmann::json> read(Ledger& ledger, const nlohmann::json& from);

}  // namespace voxa_plena::ledger
