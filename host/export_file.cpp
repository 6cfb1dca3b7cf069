#include "export_file.hpp"

#include "file_ops.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace voxa_plena::export_file {

Result<std::string> export_save(AppHandle& app, std::string_view name, std::string_view contents) {
    auto safe = paths::safe_file_name(name, export_extensions);
    if (!safe) return safe;
    if (trim_unicode(contents).empty()) return fail("conteúdo vazio; esperado o texto do registro");
    if (contents.size() > max_export_bytes) {
        return fail("conteúdo com " + std::to_string(contents.size()) + " bytes; máximo " +
                    std::to_string(max_export_bytes));
    }
    auto data = app.app_data_dir();
    if (!data) return fail("diretório de dados indisponível: " + data.error());
    std::filesystem::path dir = data.value() / "exports";
    auto folder = file_ops::open_own_dir(dir);
    if (!folder) return fail("falha ao criar " + shown_path(dir) + ": " + folder.error());
    std::filesystem::path file = dir / safe.value();
    if (auto written = file_ops::write_at(folder.value(), safe.value(), contents); !written) {
        return fail("falha ao gravar " + shown_path(file) + ": " + written.error());
    }
    return shown_path(file);
}

}  // namespace voxa_plena::export_file
