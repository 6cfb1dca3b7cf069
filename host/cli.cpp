#include "cli.hpp"

#include <algorithm>

#include "text.hpp"

namespace voxa_plena {
namespace {

bool is_handle_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

}  // namespace

std::optional<std::string> clean_handle(std::string_view candidate) {
    std::string_view rest = trim_unicode(candidate);
    while (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
    if (rest.size() < 2 || rest.size() > 24) return std::nullopt;
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return is_handle_char(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return std::string(rest);
}

StartupRequest StartupRequest::from_args(std::span<const std::string_view> args) {
    constexpr std::string_view joined_form = "--account=";
    for (size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string_view> candidate;
        if (args[i].size() > joined_form.size() - 1 && args[i].starts_with(joined_form)) {
            candidate = args[i].substr(joined_form.size());
        } else if (args[i] == "--account" && i + 1 < args.size()) {
            candidate = args[i + 1];
        }
        if (!candidate) continue;
        if (auto handle = clean_handle(*candidate)) return StartupRequest{std::move(handle)};
    }
    return StartupRequest{};
}

}  // namespace voxa_plena
