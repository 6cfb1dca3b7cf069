#include "commands.hpp"

#include "json_text.hpp"
#include "text.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;

// Long values (a whole imported file) are cut so the message stays readable.
std::string shown_value(const json& value) { return json_excerpt(value); }

bool is_byte(const json& item) {
    if (item.is_number_unsigned()) return item.get<std::uint64_t>() <= 255;
    if (item.is_number_integer()) return item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255;
    return false;
}

const char* expectation(ArgType type) {
    switch (type) {
    case ArgType::text:
        return "texto";
    case ArgType::number:
        return "um número";
    case ArgType::byte_array:
        break;
    }
    return "uma lista de inteiros de 0 a 255";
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
    if (!value.is_array()) return fail(prefix + shown_value(value));
    for (size_t i = 0; i < value.size(); ++i) {
        if (!is_byte(value[i])) return fail(prefix + shown_value(value[i]) + " na posição " + std::to_string(i));
    }
    return Done{};
}

}  // namespace

void CommandTable::add(std::string name, std::vector<ArgSpec> args, CommandHandler handler) {
    commands_.insert_or_assign(std::move(name), Command{std::move(args), std::move(handler)});
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandTable::names() const {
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

std::vector<std::uint8_t> byte_array(const json& value) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& item : value) bytes.push_back(static_cast<std::uint8_t>(item.get<unsigned>()));
    return bytes;
}

}  // namespace voxa_plena
