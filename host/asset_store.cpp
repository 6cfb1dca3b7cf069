#include "asset_store.hpp"

#include "file_ops.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace voxa_plena::asset_store {
Result<std::filesystem::path> assets_dir(AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail("diretório de dados indisponível: " + dir.error());
    std::filesystem::path assets = dir.value() / "assets";
    if (auto made = file_ops::make_dirs(assets); !made) {
        return fail("falha ao criar " + shown_path(assets) + ": " + made.error());
    }
    return assets;
}

Result<std::string> asset_root(AppHandle& app) {
    auto dir = assets_dir(app);
    if (!dir) return Error{dir.error()};
    return shown_path(dir.value());
}

Result<std::string> asset_store(AppHandle& app, std::string_view name, std::span<const std::uint8_t> bytes) {
    auto safe = paths::safe_file_name(name, asset_extensions);
    if (!safe) return safe;
    if (bytes.empty()) {
        return fail("arquivo " + quoted_form(safe.value()) + " vazio; esperado o conteúdo do arquivo importado");
    }
    if (bytes.size() > max_asset_bytes) {
        return fail("arquivo " + quoted_form(safe.value()) + " com " + std::to_string(bytes.size()) +
                    " bytes; máximo " + std::to_string(max_asset_bytes));
    }
    auto dir = assets_dir(app);
    if (!dir) return Error{dir.error()};
    std::filesystem::path file = dir.value() / safe.value();
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = file_ops::write_all(file, data); !written) {
        return fail("falha ao gravar " + shown_path(file) + ": " + written.error());
    }
    return safe;
}

Status asset_remove(AppHandle& app, std::string_view name) {
    auto safe = paths::safe_file_name(name, asset_extensions);
    if (!safe) return Error{safe.error()};
    auto dir = assets_dir(app);
    if (!dir) return Error{dir.error()};
    std::filesystem::path file = dir.value() / safe.value();
    if (auto removed = file_ops::remove_file(file); !removed) {
        return fail("falha ao apagar " + shown_path(file) + ": " + removed.error());
    }
    return Done{};
}

}  // namespace voxa_plena::asset_store
