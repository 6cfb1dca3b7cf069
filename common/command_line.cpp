#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace voxa_plena::command_line {
namespace {

constexpr std::size_t kNameColumn = 36;

// The option's name as CLI11 puts it first in its refusals ("--port: 1 required TEXT missing").
std::string named_in(const std::string& message) { return message.substr(0, message.find(": ")); }

std::string refusal_of_extra(const std::string& arg, const Wording& wording) {
    if (arg.starts_with("-")) return "opção desconhecida: " + arg.substr(0, arg.find('='));
    return wording.unexpected_argument + arg;
}

}  // namespace

const char* version() { return VOXA_PROJECT_VERSION; }

void prepare(CLI::App& app) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "uso");
    formatter->label("OPTIONS", "OPÇÕES");
    formatter->label("SUBCOMMAND", "COMANDO");
    formatter->label("SUBCOMMANDS", "COMANDOS");
    formatter->label("Subcommands", "Comandos");
    formatter->label("Positionals", "Argumentos");
    formatter->column_width(kNameColumn);
    app.formatter(formatter);
    // Stray arguments are named in our own words after the parse (see read).
    app.allow_extras();
    app.option_defaults()->group("Opções");
    app.set_help_flag("-h,--help", "mostra esta ajuda e sai");
    app.set_version_flag("--version", app.get_name() + " " + version(), "mostra a versão e sai");
}

CLI::Option* shown(CLI::Option* option, const std::string& value_name, const std::string& description,
                   const std::string& default_value, const std::string& variable) {
    std::string notes;
    if (!default_value.empty()) notes = "padrão: " + default_value;
    if (!variable.empty()) notes += (notes.empty() ? "" : "; ") + std::string("variável de ambiente ") + variable;
    option->option_text(value_name);
    option->description(notes.empty() ? description : description + " (" + notes + ")");
    return option;
}

std::optional<Ending> read(CLI::App& app, const std::vector<std::string>& args, const Wording& wording,
                           bool refuse_extras) {
    // CLI11 takes its arguments last first. It reads "--name=" as a name without a value; it is
    // an empty value, refused or taken by the option's own check.
    std::vector<std::string> pending;
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
        if (arg->size() > 3 && arg->starts_with("--") && arg->find('=') == arg->size() - 1) {
            pending.emplace_back();
            pending.push_back(arg->substr(0, arg->size() - 1));
        } else {
            pending.push_back(*arg);
        }
    }
    try {
        app.parse(pending);
    } catch (const CLI::CallForHelp&) {
        return Ending{0, app.help()};
    } catch (const CLI::CallForVersion& asked) {
        return Ending{0, std::string(asked.what()) + "\n"};
    } catch (const CLI::ArgumentMismatch& missing) {
        return Ending{2, named_in(missing.what()) + wording.missing_value};
    } catch (const CLI::ParseError& refused) {
        return Ending{2, std::string("opção inválida: ") + refused.what()};
    }
    if (refuse_extras && !app.remaining().empty()) return Ending{2, refusal_of_extra(app.remaining()[0], wording)};
    return std::nullopt;
}

}  // namespace voxa_plena::command_line
