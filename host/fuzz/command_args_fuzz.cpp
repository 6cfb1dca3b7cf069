// The command table's argument checks over any JSON: a handler runs only with every
// declared argument present and well typed, and a refusal is one Portuguese text.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "fuzz_check.hpp"

namespace {

using nlohmann::json;
using voxa_plena::ArgType;

class NoApp : public voxa_plena::AppHandle {
public:
    voxa_plena::Result<std::filesystem::path> app_data_dir() override { return voxa_plena::fail("sem pasta"); }
    voxa_plena::Status emit(std::string_view, const json&) override { return voxa_plena::Done{}; }
    bool has_window(std::string_view) override { return false; }
    voxa_plena::Status show_window(std::string_view) override { return voxa_plena::Done{}; }
    voxa_plena::Status focus_window(std::string_view) override { return voxa_plena::Done{}; }
    voxa_plena::Status set_window_size(std::string_view, int, int) override { return voxa_plena::Done{}; }
};

// The argument shapes of the real commands, with handlers that check what reached them.
voxa_plena::CommandTable make_table() {
    voxa_plena::CommandTable table;
    table.add("config_save", {{"contents", ArgType::text}}, [](auto&, const json& args) {
        FUZZ_CHECK(args.at("contents").is_string());
        return voxa_plena::Result<json>(json(nullptr));
    });
    table.add("asset_store", {{"name", ArgType::text}, {"bytes", ArgType::byte_array}}, [](auto&, const json& args) {
        FUZZ_CHECK(args.at("name").is_string() && args.at("bytes").is_string());
        FUZZ_CHECK(voxa_plena::byte_array(args.at("bytes")).size() == voxa_plena::byte_array_size(args.at("bytes")));
        return voxa_plena::Result<json>(json(nullptr));
    });
    table.add("panel_open", {}, [](auto&, const json&) { return voxa_plena::Result<json>(json(nullptr)); });
    return table;
}

}  // namespace

// The first byte picks the command; the rest is the arguments as JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const voxa_plena::CommandTable table = make_table();
    static NoApp app;
    if (size == 0) return 0;
    static const std::string names[] = {"config_save", "asset_store", "panel_open", "nao_existe"};
    const std::string& name = names[data[0] % 4];
    json args = json::parse(data + 1, data + size, nullptr, false);
    if (args.is_discarded()) return 0;
    auto result = table.invoke(app, name, args);
    if (!result) FUZZ_CHECK(!result.error().empty());
    return 0;
}
