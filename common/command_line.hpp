#pragma once
// Command lines read with CLI11: help in Portuguese, "-h, --help" and "--version" in every program,
// and the library's refusals put in the words the programs have always answered with.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace voxa_plena::command_line {

// The version every program reports.
const char* version();

// The refusals whose wording differs between programs.
struct Wording {
    std::string missing_value;        // after the option's name: ": falta o valor", " sem valor"
    std::string unexpected_argument;  // before an argument that is not an option
};

// A reading that ends the program: the help or the version asked for (exit 0, standard output) or
// a refusal (exit 2, standard error).
struct Ending {
    int exit_code = 0;
    std::string text;
};

// What a command line asked for: something to run with, or an ending.
template <class T>
using Reading = std::variant<T, Ending>;

// Portuguese labels, "-h, --help" and "--version" ("<program> <version>"); stray arguments are
// kept for `read` to judge.
void prepare(CLI::App& app);

// The option as the help shows it: the value it takes, what it does, its default and the
// environment variable read when the option is not given.
CLI::Option* shown(CLI::Option* option, const std::string& value_name, const std::string& description,
                   const std::string& default_value = "", const std::string& variable = "");

// Reads `args` (without the program's path); nullopt when the program goes on. Unknown options and
// stray arguments are refused unless `refuse_extras` is false.
std::optional<Ending> read(CLI::App& app, const std::vector<std::string>& args, const Wording& wording,
                           bool refuse_extras = true);

}  // namespace voxa_plena::command_line
