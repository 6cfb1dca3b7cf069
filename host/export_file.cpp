/*
 * Writes or extends a text file in the exports folder under the application data directory. Both
 * entry points share export_target, which settles the name, the contents and the opened folder
 * before anything is written. export_save then replaces the file through the folder descriptor,
 * while export_append only adds to a file that is already there. Each returns the shown full path
 * on success.
 */
#include "export_file.hpp"

#include "file_ops.hpp"
#include "paths.hpp"
#include "text.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::export_file {

namespace {

Status check_contents(std::string_view contents) {
    // Text made only of whitespace is refused as empty. The 4 MiB cap applies to each call, so a
    // longer log goes out in several appends.
    if (trim_unicode(contents).empty()) return fail("conteúdo vazio; esperado o texto do registro");
    if (contents.size() > max_export_bytes) {
        return fail("conteúdo com " + std::to_string(contents.size()) + " bytes; máximo " +
                    std::to_string(max_export_bytes));
    }
    return Done{};
}

// Only an export that already exists grows, and never through a link or into a FIFO.
Status append_at(const UniqueFd& folder, const std::string& name, std::string_view contents) {
    auto opened = file_ops::open_append_at(folder, name);
    if (!opened) return Error{opened.error()};
    UniqueFd fd = std::move(opened.value());
    if (auto written = file_ops::write_fd(fd.get(), contents); !written) return written;
    // The close result is checked because closing can report a write error; errno is read only
    // when the close fails.
    if (fd.close() != 0) return fail(os_error(errno));
    return Done{};
}

// The open folder and the bare name do the writing; file is kept only for messages.
struct Target {
    UniqueFd folder;
    std::string name;
    std::filesystem::path file;
};

// Every refusal before the file system is touched; the exports folder is opened without following links.
Result<Target> export_target(AppHandle& app, std::string_view name, std::string_view contents) {
    // The name is checked against export_extensions (txt, json) before the contents, so a bad name
    // is the error reported first.
    auto safe = paths::safe_file_name(name, export_extensions);
    if (!safe) return Error{safe.error()};
    if (auto checked = check_contents(contents); !checked) return Error{checked.error()};
    auto data = app.app_data_dir();
    if (!data) return fail("diretório de dados indisponível: " + data.error());
    std::filesystem::path dir = data.value() / "exports";
    auto folder = file_ops::open_own_dir(dir);
    if (!folder) return fail("falha ao criar " + shown_path(dir) + ": " + folder.error());
    return Target{std::move(folder.value()), safe.value(), dir / safe.value()};
}

}  // namespace

Result<std::string> export_save(AppHandle& app, std::string_view name, std::string_view contents) {
    auto target = export_target(app, name, contents);
    if (!target) return Error{target.error()};
    if (auto written = file_ops::replace_at(target.value().folder, target.value().name, contents); !written) {
        return fail("falha ao gravar " + shown_path(target.value().file) + ": " + written.error());
    }
    return shown_path(target.value().file);
}

Result<std::string> export_append(AppHandle& app, std::string_view name, std::string_view contents) {
    auto target = export_target(app, name, contents);
    if (!target) return Error{target.error()};
    if (auto written = append_at(target.value().folder, target.value().name, contents); !written) {
        return fail("falha ao gravar " + shown_path(target.value().file) + ": " + written.error());
    }
    return shown_path(target.value().file);
}

}  // namespace voxa_plena::export_file
