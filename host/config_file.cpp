/*
 * Loads, saves and removes config.json in the application data directory. Saving refuses text that
 * loading would reject, writes a ".tmp" sibling with a flush, renames it over config.json, and
 * then tells the windows through a "config:changed" event that carries the new text.
 */
#include "config_file.hpp"

#include <glib.h>

#include "file_ops.hpp"
#include "text.hpp"

namespace voxa_plena::config_file {
// Every operation calls this, so the folder is created again if it was removed in the meantime.
Result<std::filesystem::path> config_path(AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail("diretório de configuração indisponível: " + dir.error());
    if (auto made = file_ops::make_dirs(dir.value()); !made) {
        return fail("falha ao criar " + shown_path(dir.value()) + ": " + made.error());
    }
    return dir.value() / "config.json";
}

Result<std::optional<std::string>> config_load(AppHandle& app) {
    auto path = config_path(app);
    if (!path) return Error{path.error()};
    // When there is no file yet, the result is nullopt rather than an error.
    auto text = file_ops::read_all(path.value(), max_config_bytes);
    if (!text) return fail("falha ao ler " + shown_path(path.value()) + ": " + text.error());
    const auto& stored = text.value();
    // A file that is not valid UTF-8 is refused here rather than handed to the pages.
    if (stored && !g_utf8_validate_len(stored->data(), stored->size(), nullptr)) {
        return fail("falha ao ler " + shown_path(path.value()) + ": o arquivo não é texto UTF-8 válido");
    }
    return stored;
}

Status config_save(AppHandle& app, std::string_view contents) {
    // Text made only of whitespace counts as empty.
    if (trim_unicode(contents).empty()) return fail("conteúdo vazio; esperado o JSON da configuração");
    if (contents.size() > max_config_bytes) {
        return fail("conteúdo com " + std::to_string(contents.size()) + " bytes; máximo " +
                    std::to_string(max_config_bytes));
    }
    // Only what config_load accepts back is stored.
    if (!g_utf8_validate_len(contents.data(), contents.size(), nullptr)) {
        return fail(
            "conteúdo com caractere nulo ou texto UTF-8 inválido; a configuração não poderia ser lida de volta");
    }
    auto path = config_path(app);
    if (!path) return Error{path.error()};
    // The temporary file sits next to config.json, so the rename stays within one folder.
    std::filesystem::path temporary = path.value();
    temporary += ".tmp";
    // Flushed before and after the rename, so a power cut never leaves an empty config.json.
    if (auto written = file_ops::write_all(temporary, contents, file_ops::Sync::yes); !written) {
        return fail("falha ao escrever " + shown_path(temporary) + ": " + written.error());
    }
    if (auto replaced = file_ops::replace(temporary, path.value(), file_ops::Sync::yes); !replaced) {
        return fail("falha ao substituir " + shown_path(path.value()) + ": " + replaced.error());
    }
    // By now config.json is already replaced, so a failure here reports the notice, not a lost
    // save.
    if (auto sent = app.emit("config:changed", std::string(contents)); !sent) {
        return fail("falha ao avisar as janelas do painel: " + sent.error());
    }
    return Done{};
}

Status config_reset(AppHandle& app) {
    auto path = config_path(app);
    if (!path) return Error{path.error()};
    // A missing file counts as removed, so resetting twice succeeds.
    if (auto removed = file_ops::remove_file(path.value()); !removed) {
        return fail("falha ao apagar " + shown_path(path.value()) + ": " + removed.error());
    }
    return Done{};
}

}  // namespace voxa_plena::config_file
