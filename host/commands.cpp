/*
 * Keeps the commands the pages call, keyed by name, and checks a message's arguments against each
 * command's declared list before its handler runs. invoke refuses an unknown name, arguments that
 * are not an object, or the first declared argument that is missing or of the wrong kind, with a
 * Portuguese error text; keys that are not declared pass through unchecked. Base64 arguments are
 * checked strictly here so that byte_array_size and byte_array can trust them later.
 */
#include "commands.hpp"

#include <glib.h>

#include "json_text.hpp"
#include "text.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;

// Long values (a whole imported file) are cut so the message stays readable.
std::string shown_value(const json& value) { return json_excerpt(value); }

bool is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with its padding; GLib's decoder would skip what does not belong instead.
bool is_base64(std::string_view text) {
    // A length that is not a multiple of 4 fails at once. Then at most two trailing "=" are set
    // aside, the second only if the first was: "QQ==" leaves "QQ" to check, while "Q===" leaves
    // "Q=" and fails.
    if (text.size() % 4 != 0) return false;
    size_t digits = text.size();
    if (digits > 0 && text[digits - 1] == '=') --digits;
    if (digits > 0 && text[digits - 1] == '=' && digits + 1 == text.size()) --digits;
    for (size_t i = 0; i < digits; ++i) {
        if (!is_base64_digit(text[i])) return false;
    }
    return true;
}

// Used by both the missing-argument and the wrong-type messages; byte_array falls through to the
// base64 wording.
const char* expectation(ArgType type) {
    switch (type) {
    case ArgType::text:
        return "texto";
    case ArgType::number:
        return "um número";
    case ArgType::byte_array:
        break;
    }
    return "bytes em base64";
}

Status check_arg(std::string_view command, const ArgSpec& arg_spec, const json& args) {
    auto found = args.find(arg_spec.name);
    if (found == args.end()) {
        return fail("argumento " + quoted_form(arg_spec.name) + " ausente no comando " + std::string(command) +
                    "; esperado " + expectation(arg_spec.type));
    }
    const json& value = *found;
    std::string prefix = "argumento " + quoted_form(arg_spec.name) + " do comando " + std::string(command) +
                         " inválido; esperado " + expectation(arg_spec.type) + "; recebido ";
    if (arg_spec.type == ArgType::text) {
        if (!value.is_string()) return fail(prefix + shown_value(value));
        return Done{};
    }
    if (arg_spec.type == ArgType::number) {
        if (!value.is_number()) return fail(prefix + shown_value(value));
        return Done{};
    }
    if (!value.is_string() || !is_base64(value.get_ref<const std::string&>())) return fail(prefix + shown_value(value));
    return Done{};
}

}  // namespace

void CommandTable::add(std::string name, std::vector<ArgSpec> args, CommandHandler handler) {
    // A second add under the same name replaces the first.
    commands_.insert_or_assign(std::move(name), Command{std::move(args), std::move(handler)});
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandTable::names() const {
    // std::map keeps its keys sorted, so the names come out in name order.
    std::vector<std::string> out;
    for (const auto& [name, command] : commands_) out.push_back(name);
    return out;
}

Result<json> CommandTable::invoke(AppHandle& app, std::string_view name, const json& args) const {
    auto found = commands_.find(name);
    if (found == commands_.end()) return fail("comando desconhecido: " + quoted_form(name));
    const Command& command = found->second;
    if (!args.is_object()) {
        return fail("argumentos do comando " + std::string(name) + " inválidos; esperado um objeto; recebido " +
                    shown_value(args));
    }
    for (const auto& arg_spec : command.args) {
        if (auto checked = check_arg(name, arg_spec, args); !checked) return Error{checked.error()};
    }
    return command.handler(app, args);
}

size_t byte_array_size(const json& value) {
    const auto& text = value.get_ref<const std::string&>();
    // Nothing is checked here because the table already made the text valid base64. For "QQ==":
    // 4/4*3 - 2 = 1 byte; an empty string gives 0.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    return text.size() / 4 * 3 - padding;
}

std::vector<std::uint8_t> byte_array(const json& value) {
    const auto& text = value.get_ref<const std::string&>();
    // GLib's step decoder may write up to two bytes past the decoded size while it works.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    int state = 0;
    unsigned save = 0;
    // The decoder returns how many bytes it wrote, which trims the three spare bytes and the
    // padding slack.
    bytes.resize(g_base64_decode_step(text.data(), text.size(), bytes.data(), &state, &save));
    return bytes;
}

}  // namespace voxa_plena
