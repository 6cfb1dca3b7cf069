// The host with test pages and test commands, for the real-binary tests only; the
// shipped binary has none of this.
//
//   VOXA_TEST_MAIN_PAGE / VOXA_TEST_PANEL_PAGE  pages opened instead of the real ones
//   stdout: "LOADED <label>" after each window's first load, "REPORT <text>" per test_report
//   stdin: "EVAL" lines run script in a window's page (page_driver.hpp)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "main.hpp"
#include "page_driver.hpp"

namespace voxa_plena {
ContentTable test_pages();
}

namespace {

using namespace voxa_plena;
using nlohmann::json;

void say(const std::string& line) { std::cout << line << std::endl; }

platform::HostHandle& host_of(AppHandle& app) { return dynamic_cast<platform::HostHandle&>(app); }

void add_test_commands(CommandTable& table) {
    table.add("test_report", {{"text", ArgType::text}}, [](AppHandle&, const json& args) -> Result<json> {
        say("REPORT " + args.at("text").get<std::string>());
        return json(nullptr);
    });
    table.add("test_window_state", {{"label", ArgType::text}}, [](AppHandle& app, const json& args) -> Result<json> {
        auto state = host_of(app).window_state(args.at("label").get<std::string>());
        return json{{"exists", state.exists},       {"visible", state.visible},    {"decorated", state.decorated},
                    {"resizable", state.resizable}, {"active", state.active},      {"width", state.width},
                    {"height", state.height},       {"minWidth", state.min_width}, {"minHeight", state.min_height},
                    {"title", state.title}};
    });
    table.add("test_close_window", {{"label", ArgType::text}}, [](AppHandle& app, const json& args) -> Result<json> {
        host_of(app).close_window(args.at("label").get<std::string>());
        return json(nullptr);
    });
    table.add("test_env", {{"name", ArgType::text}}, [](AppHandle&, const json& args) -> Result<json> {
        const char* value = std::getenv(args.at("name").get<std::string>().c_str());
        return value ? json(value) : json(nullptr);
    });
    // Emits numbered events from another thread, as the agent's readers do.
    table.add("test_emit_burst", {{"event", ArgType::text}}, [](AppHandle& app, const json& args) -> Result<json> {
        std::string event = args.at("event").get<std::string>();
        std::thread([&app, event] {
            for (int i = 0; i < 200; ++i) (void)app.emit(event, i);
        }).detach();
        return json(nullptr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv, argv + argc);
    HostExtras extras;
    extras.options.extra_content.push_back(test_pages());
    extras.options.console_to_stdout = true;
    if (const char* page = std::getenv("VOXA_TEST_MAIN_PAGE")) extras.options.pages["main"] = page;
    if (const char* page = std::getenv("VOXA_TEST_PANEL_PAGE")) extras.options.pages["panel"] = page;
    extras.options.on_first_load = [](std::string_view label) { say("LOADED " + std::string(label)); };
    extras.add_commands = add_test_commands;
    test_driver::start_page_driver();
    return run(args, extras);
}
