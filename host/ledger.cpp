/*
 * Checks batches of live log entries against a fixed shape, appends each accepted batch as JSON
 * lines to one file per session, and reads the file back by byte offset. The Ledger struct holds
 * all per-session state: the file name, the path, the open descriptor and the time of the last
 * sync. The file is opened lazily by the first append, through a freshly opened data-folder
 * descriptor. A read before any append answers an empty, finished result. Appends validate the
 * whole batch first, then write it in one call, sync at most once per interval, and truncate back
 * when storing fails.
 */
#include "ledger.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "file_ops.hpp"
#include "json_text.hpp"
#include "text.hpp"

namespace voxa_plena::ledger {
namespace {

using nlohmann::json;

// The only accepted values of "kind"; comparison is exact and case-sensitive.
constexpr std::array<std::string_view, 6> kinds{"session", "connection", "round", "gift", "error", "export"};
constexpr std::array<std::string_view, 3> levels{"info", "warn", "error"};
// Optional members: each may be absent, and when present must be a number or a text of at most
// field_chars code points.
constexpr std::array<std::string_view, 13> fields{"status", "reason", "points", "units", "viewer", "giftId", "eventId",
                                                  "voxa",   "roomId", "round",  "left",  "right",  "winner"};
// Members every entry must contain; check_optional skips these because check_required and
// check_texts already judged them.
constexpr std::array<std::string_view, 7> members{"at",        "kind",           "level",  "test",
                                                  "sessionId", "roundStartedAt", "message"};
// The page's own bounds, in characters.
constexpr size_t message_chars = 8000;
// Limits here are counted in code points, not bytes (see code_points).
constexpr size_t session_chars = 40;
constexpr size_t field_chars = 60;
// Nesting limit handed to parse_json when lines are read back.
constexpr size_t entry_depth = 2;

// Linear scan over a handful of names.
template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    for (auto known : names) {
        if (known == name) return true;
    }
    return false;
}

// Builds the list shown in refusals, e.g. levels gives "info, warn, error".
template <size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
    std::string out;
    for (auto name : names) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), e.g. "ação" is 6 bytes but 4
// code points; stray bytes in invalid UTF-8 each count once.
size_t code_points(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::string shown(const json& value) { return json_excerpt(value); }

// Portuguese refusal naming the member, what was expected and an excerpt of what came.
Error bad_member(std::string_view name, std::string_view expected, const json& value) {
    return fail("membro " + quoted_form(name) + " inválido; esperado " + std::string(expected) + "; recebido " +
                shown(value));
}

// Non-strings fail, so 40 two-byte letters (80 bytes) still pass a limit of 40.
bool short_text(const json& value, size_t limit) {
    return value.is_string() && code_points(value.get_ref<const std::string&>()) <= limit;
}

// All seven members are checked for presence first, because the lookups below use the const
// operator[], which must not meet a missing key. "at" may be any JSON number, integer or floating,
// of either sign.
Status check_required(const json& entry) {
    for (auto name : members) {
        if (!entry.contains(name)) return fail("membro " + quoted_form(name) + " ausente");
    }
    const json& at = entry["at"];
    if (!at.is_number()) return bad_member("at", "um número de milissegundos", at);
    if (!entry["kind"].is_string() || !listed(kinds, entry["kind"].get_ref<const std::string&>())) {
        return bad_member("kind", "um de " + joined(kinds), entry["kind"]);
    }
    if (!entry["level"].is_string() || !listed(levels, entry["level"].get_ref<const std::string&>())) {
        return bad_member("level", "um de " + joined(levels), entry["level"]);
    }
    if (!entry["test"].is_boolean()) return bad_member("test", "true ou false", entry["test"]);
    return Done{};
}

// Runs only after check_required, so every member read here exists.
Status check_texts(const json& entry) {
    if (!short_text(entry["sessionId"], session_chars)) {
        return bad_member("sessionId", "texto de até 40 caracteres", entry["sessionId"]);
    }
    if (!entry["roundStartedAt"].is_null() && !entry["roundStartedAt"].is_number()) {
        return bad_member("roundStartedAt", "um número ou null", entry["roundStartedAt"]);
    }
    if (!short_text(entry["message"], message_chars)) {
        return bad_member("message", "texto de até 8000 caracteres", entry["message"]);
    }
    return Done{};
}

// Any member outside both lists is refused; an optional field holding a boolean, null, array or
// object is refused too.
Status check_optional(const json& entry) {
    for (const auto& [name, value] : entry.items()) {
        if (listed(members, name)) continue;
        if (!listed(fields, name)) return fail("membro " + quoted_form(name) + " desconhecido");
        if (!value.is_number() && !short_text(value, field_chars)) {
            return bad_member(name, "um número ou texto de até 60 caracteres", value);
        }
    }
    return Done{};
}

// Accepts 1 to max_batch_entries entries and stops at the first bad one, reporting its zero-based
// index, so one bad entry refuses the whole batch.
Status check_batch(const json& entries) {
    if (!entries.is_array() || entries.empty() || entries.size() > max_batch_entries) {
        return fail("entradas do registro inválidas; esperado uma lista de 1 a " + std::to_string(max_batch_entries) +
                    " entradas; recebido " +
                    (entries.is_array() ? std::to_string(entries.size()) + " entradas" : shown(entries)));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (auto checked = check_entry(entries[i]); !checked) {
            return fail("entrada " + std::to_string(i) + " do registro inválida: " + checked.error());
        }
    }
    return Done{};
}

// The folder and the file are opened without following links or blocking: the ledger never
// lands outside the data folder, nor in a FIFO.
Result<UniqueFd> open_folder(AppHandle& app, std::filesystem::path& dir) {
    // The ledger folder is rebuilt from the app's data folder on every call, so a folder removed
    // mid-session is recreated or reported.
    auto data = app.app_data_dir();
    if (!data) return fail("diretório de dados indisponível: " + data.error());
    // dir is set for the caller, which names the replacement file with it.
    dir = data.value() / "ledger";
    auto opened = file_ops::open_own_dir(dir);
    if (!opened) return fail("falha ao abrir " + shown_path(dir) + ": " + opened.error());
    return opened;
}

// O_CREAT makes the first append create the file. Path and descriptor are stored only on success,
// so a failure leaves fd invalid and the next append retries under the same name.
Status open_file(const UniqueFd& folder, const std::filesystem::path& dir, Ledger& ledger) {
    std::filesystem::path file = dir / ledger.file_name;
    auto fd = file_ops::open_append_at(folder, ledger.file_name, O_RDWR | O_CREAT);
    if (!fd) return fail("falha ao abrir " + shown_path(file) + ": " + fd.error());
    ledger.file = file;
    ledger.fd = std::move(fd.value());
    return Done{};
}

// Whether the open file is still the one the folder names: deleted, or replaced by anything
// (a link too), it no longer is, and appends to it would be lost.
bool still_named(const UniqueFd& folder, const Ledger& ledger) {
    struct stat open {};
    struct stat named {};
    // Either stat failing counts as no longer named, which moves the session to a new file.
    if (::fstat(ledger.fd.get(), &open) != 0) return false;
    // AT_SYMLINK_NOFOLLOW: a link put in place of the file has its own inode, so it counts as a
    // replacement.
    if (::fstatat(folder.get(), ledger.file_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Called by every append: it keeps an open file still named by the folder, otherwise it switches
// to a new file named from the current time, then opens it.
Status ready_file(AppHandle& app, Ledger& ledger) {
    std::filesystem::path dir;
    auto folder = open_folder(app, dir);
    if (!folder) return Error{folder.error()};
    if (ledger.fd.valid()) {
        if (still_named(folder.value(), ledger)) return Done{};
        std::string lost = shown_path(ledger.file);
        ledger.file_name = session_file_name(std::chrono::system_clock::now());
        // The old descriptor is closed here, so the open_file below starts from a clean state.
        ledger.fd = UniqueFd();
        g_message("registro %s apagado ou trocado; a sessão continua em %s", lost.c_str(),
                  shown_path(dir / ledger.file_name).c_str());
    }
    return open_file(folder.value(), dir, ledger);
}

// The whole batch becomes one string so a single write_fd call carries it.
std::string lines_of(const json& entries) {
    std::string text;
    for (const auto& entry : entries) text += json_text(entry) + "\n";
    return text;
}

// Each batch reaches the kernel at once with write(2); the disk is synced at most once per interval.
Status sync_due(Ledger& ledger, SteadyClock::time_point now) {
    // last_sync is set before the sync is tried, so a failing fdatasync is retried only after the
    // next interval.
    if (now - ledger.last_sync < sync_interval) return Done{};
    ledger.last_sync = now;
    if (::fdatasync(ledger.fd.get()) != 0)
        return fail("falha ao gravar " + shown_path(ledger.file) + ": " + os_error(errno));
    return Done{};
}

// Read through the session's own descriptor: no path is followed and nothing can block.
Result<std::string> read_chunk(const Ledger& ledger, std::uint64_t from) {
    std::string chunk(read_chunk_bytes, '\0');
    size_t got = 0;
    while (got < chunk.size()) {
        ssize_t n = ::pread(ledger.fd.get(), chunk.data() + got, chunk.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("falha ao ler " + shown_path(ledger.file) + ": " + os_error(errno));
        // Zero means end of file, so a chunk shorter than read_chunk_bytes always means the file
        // ended.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    chunk.resize(got);
    return chunk;
}

// Lines that fail to parse, exceed entry_depth or are not objects are dropped silently; a final
// piece without a line feed is parsed like any other.
json parsed_lines(std::string_view text) {
    json entries = json::array();
    while (!text.empty()) {
        size_t end = text.find('\n');
        // An entry is flat; a line nested deeper is damage, refused before it is built.
        auto entry = parse_json(text.substr(0, end), entry_depth);
        if (entry && entry.value().is_object()) entries.push_back(std::move(entry.value()));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return entries;
}

}  // namespace

// The remainder of the milliseconds is printed with three digits, e.g. 7 ms after the second gives
// ".007Z".
std::string session_file_name(std::chrono::system_clock::time_point start) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
    return std::string(stamp) + millis + ".jsonl";
}

// No file is touched yet: path empty, descriptor invalid, last_sync at its default.
Ledger open_session(std::chrono::system_clock::time_point start) {
    return Ledger{session_file_name(start), {}, {}, {}};
}

// Each stage relies on the previous one having passed: object, then required members, then their
// texts, then the optional fields.
Status check_entry(const json& entry) {
    if (!entry.is_object()) return fail("esperado um objeto; recebido " + shown(entry));
    if (auto required = check_required(entry); !required) return required;
    if (auto texts = check_texts(entry); !texts) return texts;
    return check_optional(entry);
}

// Order matters: the batch is refused before the disk is touched, and the size is taken after
// ready_file, so it belongs to the file actually written, possibly a new one.
Result<size_t> append(AppHandle& app, Ledger& ledger, const json& entries, SteadyClock::time_point now) {
    if (auto checked = check_batch(entries); !checked) return Error{checked.error()};
    if (auto ready = ready_file(app, ledger); !ready) return Error{ready.error()};
    struct stat before {};
    if (::fstat(ledger.fd.get(), &before) != 0) {
        return fail("falha ao gravar " + shown_path(ledger.file) + ": " + os_error(errno));
    }
    // Example: the file holds 1000 bytes and the write or the sync fails after 300 more; ftruncate
    // brings it back to 1000, so the page's retry writes the batch once.
    auto written = file_ops::write_fd(ledger.fd.get(), lines_of(entries));
    Status stored =
        written ? sync_due(ledger, now) : fail("falha ao gravar " + shown_path(ledger.file) + ": " + written.error());
    // A batch counts whole or not at all: what reached the file of a refused one goes again.
    if (!stored && ::ftruncate(ledger.fd.get(), before.st_size) != 0) {
        // Both the storing error and the truncation error are reported together.
        return fail(stored.error() + "; e ao desfazer o lote: " + os_error(errno));
    }
    if (!stored) return Error{stored.error()};
    // Success answers the number of entries, which always equals the batch size.
    return entries.size();
}

Result<json> read(Ledger& ledger, const json& from) {
    // Accepts unsigned or non-negative signed integers; floating numbers, negatives and
    // non-numbers are refused.
    if (!from.is_number_unsigned() && !(from.is_number_integer() && from.get<std::int64_t>() >= 0)) {
        return fail("posição do registro inválida; esperado um inteiro não negativo; recebido " + shown(from));
    }
    auto offset = from.get<std::uint64_t>();
    // Nothing was appended yet in this session, so there is nothing to read.
    if (!ledger.fd.valid()) return json{{"entries", json::array()}, {"next", 0}, {"done", true}};
    auto chunk = read_chunk(ledger, offset);
    if (!chunk) return Error{chunk.error()};
    const std::string& text = chunk.value();
    bool done = text.size() < read_chunk_bytes;
    // Example: a full 1 MiB chunk whose last line feed sits at index 1000 gives used 1001, and the
    // torn tail is read again from next. A short chunk without any line feed gives used 0, so a
    // line still being written waits for a later call.
    size_t whole = text.rfind('\n');
    // A line never outgrows a chunk; without a line feed a full chunk is damage, and is passed over.
    size_t used = whole == std::string::npos ? (done ? 0 : text.size()) : whole + 1;
    json entries = parsed_lines(std::string_view(text).substr(0, used));
    // next always lands just after a line feed, or at the chunk's end when a full chunk had none.
    return json{{"entries", std::move(entries)}, {"next", offset + used}, {"done", done}};
}

}  // namespace voxa_plena::ledger
