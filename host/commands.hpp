#pragma once
// The named commands the pages invoke. The table checks that every declared
// argument is present and well typed before a handler runs.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"

namespace voxa_plena {

enum class ArgType { text, byte_array, number };

struct ArgSpec {
    std::string name;
    ArgType type;
};

using CommandHandler = std::function<Result<nlohmann::json>(AppHandle&, const nlohmann::json& args)>;

class CommandTable {
public:
    void add(std::string name, std::vector<ArgSpec> args, CommandHandler handler);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;

    Result<nlohmann::json> invoke(AppHandle& app, std::string_view name, const nlohmann::json& args) const;

private:
    struct Command {
        std::vector<ArgSpec> args;
        CommandHandler handler;
    };
    std::map<std::string, Command, std::less<>> commands_;
};

// A byte_array argument already checked by the table (base64 text): the size it decodes to,
// known without decoding, and the bytes.
size_t byte_array_size(const nlohmann::json& value);
std::vector<std::uint8_t> byte_array(const nlohmann::json& value);

}  // namespace voxa_plena
