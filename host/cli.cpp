/*
 * Reads the launch command line in two passes: one for help or version text, one for an account
 * handle. Each pass builds a fresh LaunchLine, and each "--account" value goes through
 * clean_handle, which trims, strips leading "@" and checks length and characters.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "command_line.hpp"
#include "text.hpp"

namespace voxa_plena {
namespace {

// Only ASCII letters, digits, "." and "_" pass, so any byte of a multibyte character fails.
bool is_handle_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

}  // namespace

std::optional<std::string> clean_handle(std::string_view candidate) {
    std::string_view rest = trim_unicode(candidate);
    while (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
    // Every leading "@" is gone by now, so "@@ana.b" is checked as "ana.b", and the 2-to-24 bound
    // applies to what remains.
    if (rest.size() < 2 || rest.size() > 24) return std::nullopt;
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return is_handle_char(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return std::string(rest);
}

namespace {

// The launch options. The scan is lenient: unknown options and stray arguments are ignored, and
// "--account" may stand without a value.
struct LaunchLine {
    CLI::App app{"Voxa Plena: jogo de votação para lives do TikTok.", "voxa-plena"};
    std::vector<std::string> accounts;

    LaunchLine() {
        command_line::prepare(app);
        // TakeAll keeps the value of every occurrence in accounts, in order, for from_args to
        // scan.
        auto* account = app.add_option("--account", accounts)
                            ->expected(0, 1)
                            ->allow_extra_args(false)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        command_line::shown(account, "CONTA", "abre o painel pronto para essa conta do TikTok (com ou sem @)",
                            "nenhuma");
    }

    std::optional<command_line::Ending> read(std::span<const std::string_view> args) {
        return command_line::read(app, {args.begin(), args.end()}, {}, false);
    }
};

}  // namespace

std::optional<std::string> launch_information(std::span<const std::string_view> args) {
    LaunchLine line;
    // The program's path is dropped here, unlike in from_args.
    auto ending = line.read(args.empty() ? args : args.subspan(1));
    if (!ending || ending->exit_code != 0) return std::nullopt;
    return ending->text;
}

StartupRequest StartupRequest::from_args(std::span<const std::string_view> args) {
    LaunchLine line;
    // Help and version were answered before; here they are arguments like any other.
    line.app.set_help_flag();
    line.app.set_version_flag();
    (void)line.read(args);
    // A candidate that fails to clean is skipped, not fatal, and the next one is tried.
    for (const auto& candidate : line.accounts) {
        if (auto handle = clean_handle(candidate)) return StartupRequest{std::move(handle)};
    }
    return StartupRequest{};
}

}  // namespace voxa_plena
