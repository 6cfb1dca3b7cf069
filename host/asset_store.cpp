/*
 * Checks, stores and removes imported files in the assets folder of the application data
 * directory. Each operation opens or creates that folder through open_assets and then works on
 * names relative to its descriptor. A name must first pass paths::safe_file_name with the allowed
 * extensions, and the cleaned name it returns is what callers get back. Errors are message texts
 * that show the affected path.
 */
#include "asset_store.hpp"

#include "file_ops.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace voxa_plena::asset_store {
namespace {

struct Folder {
    std::filesystem::path path;
    UniqueFd fd;  // stores and removes go through it, so no link can lead them elsewhere
};

Result<Folder> open_assets(AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail("diretório de dados indisponível: " + dir.error());
    std::filesystem::path assets = dir.value() / "assets";
    auto fd = file_ops::open_own_dir(assets);
    if (!fd) return fail("falha ao criar " + shown_path(assets) + ": " + fd.error());
    return Folder{assets, std::move(fd).value()};
}

}  // namespace

// Opens the folder only to learn its path; the descriptor closes when folder goes out of scope,
// and the folder is created if it is missing.
Result<std::filesystem::path> assets_dir(AppHandle& app) {
    auto folder = open_assets(app);
    if (!folder) return Error{folder.error()};
    return folder.value().path;
}

Result<std::string> asset_root(AppHandle& app) {
    auto dir = assets_dir(app);
    if (!dir) return Error{dir.error()};
    return shown_path(dir.value());
}

// The name is checked first, so size errors quote the cleaned name. A size of 0 is refused,
// 16777216 bytes is accepted, and one byte more is refused.
Result<std::string> asset_check(std::string_view name, size_t size) {
    auto safe = paths::safe_file_name(name, asset_extensions);
    if (!safe) return safe;
    if (size == 0) {
        return fail("arquivo " + quoted_form(safe.value()) + " vazio; esperado o conteúdo do arquivo importado");
    }
    if (size > max_asset_bytes) {
        return fail("arquivo " + quoted_form(safe.value()) + " com " + std::to_string(size) + " bytes; máximo " +
                    std::to_string(max_asset_bytes));
    }
    return safe;
}

Result<std::string> asset_store(AppHandle& app, std::string_view name, std::span<const std::uint8_t> bytes) {
    // Repeats asset_check on the real byte count, so a caller that skipped the early check still
    // meets the same limits.
    auto safe = asset_check(name, bytes.size());
    if (!safe) return safe;
    auto folder = open_assets(app);
    if (!folder) return Error{folder.error()};
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The write goes relative to the folder descriptor, not the joined path; the joined path only
    // appears in the error text.
    if (auto written = file_ops::replace_at(folder.value().fd, safe.value(), data); !written) {
        return fail("falha ao gravar " + shown_path(folder.value().path / safe.value()) + ": " + written.error());
    }
    return safe;
}

Status asset_remove(AppHandle& app, std::string_view name) {
    // Removal checks only the name, since no size is involved.
    auto safe = paths::safe_file_name(name, asset_extensions);
    if (!safe) return Error{safe.error()};
    auto folder = open_assets(app);
    if (!folder) return Error{folder.error()};
    if (auto removed = file_ops::remove_at(folder.value().fd, safe.value()); !removed) {
        return fail("falha ao apagar " + shown_path(folder.value().path / safe.value()) + ": " + removed.error());
    }
    return Done{};
}

}  // namespace voxa_plena::asset_store
