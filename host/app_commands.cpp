/*
 * Fills the command table with the named commands the pages may invoke. Each entry pairs a name
 * and its declared argument types with a lambda that takes the application handle and the JSON
 * arguments. Most handlers call a module function and pass its Result or Status through answer,
 * which turns success into the reply value (null for a bare Status) and passes errors on
 * unchanged. Both ledger handlers share one session object, and the launch account is captured by
 * value when the commands are registered.
 */
#include "app_commands.hpp"

#include "asset_store.hpp"
#include "config_file.hpp"
#include "export_file.hpp"
#include "ledger.hpp"
#include "live_agent.hpp"
#include "panel_window.hpp"
#include "stage_window.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;

// Throws from at when the name is missing and from get_ref when the value is not a string; each
// call here names an argument that the same table entry declares as text.
const std::string& text_arg(const json& args, const char* name) { return args.at(name).get_ref<const std::string&>(); }

// A Status carries no value, so success answers JSON null.
Result<json> answer(const Status& status) {
    if (!status) return Error{status.error()};
    return json(nullptr);
}

// Takes the Result by value so the success value can be moved into the JSON reply; T must be
// convertible to json.
template <class T>
Result<json> answer(Result<T> result) {
    if (!result) return Error{result.error()};
    return json(std::move(result).value());
}

void register_config_commands(CommandTable& table) {
    table.add("config_load", {}, [](AppHandle& app, const json&) -> Result<json> {
        auto text = config_file::config_load(app);
        if (!text) return Error{text.error()};
        // An empty optional answers null, which the page can tell apart from an empty text.
        return text.value() ? json(*text.value()) : json(nullptr);
    });
    table.add("config_save", {{"contents", ArgType::text}}, [](AppHandle& app, const json& args) {
        return answer(config_file::config_save(app, text_arg(args, "contents")));
    });
    table.add("config_reset", {}, [](AppHandle& app, const json&) { return answer(config_file::config_reset(app)); });
}

void register_asset_commands(CommandTable& table) {
    table.add("asset_root", {}, [](AppHandle& app, const json&) { return answer(asset_store::asset_root(app)); });
    table.add("asset_store", {{"name", ArgType::text}, {"bytes", ArgType::byte_array}},
              [](AppHandle& app, const json& args) -> Result<json> {
                  // Refused on the size the text decodes to, before decoding it.
                  const json& encoded = args.at("bytes");
                  // Checked with byte_array_size so a bad name or an oversized upload is refused
                  // before byte_array decodes anything; asset_store repeats the same check on the
                  // decoded length.
                  auto checked = asset_store::asset_check(text_arg(args, "name"), byte_array_size(encoded));
                  if (!checked) return Error{checked.error()};
                  return answer(asset_store::asset_store(app, text_arg(args, "name"), byte_array(encoded)));
              });
    table.add("asset_remove", {{"name", ArgType::text}}, [](AppHandle& app, const json& args) {
        return answer(asset_store::asset_remove(app, text_arg(args, "name")));
    });
    table.add("export_save", {{"name", ArgType::text}, {"contents", ArgType::text}},
              [](AppHandle& app, const json& args) {
                  return answer(export_file::export_save(app, text_arg(args, "name"), text_arg(args, "contents")));
              });
    table.add("export_append", {{"name", ArgType::text}, {"contents", ArgType::text}},
              [](AppHandle& app, const json& args) {
                  return answer(export_file::export_append(app, text_arg(args, "name"), text_arg(args, "contents")));
              });
}

// One ledger file per run of the host, named from its start.
void register_ledger_commands(CommandTable& table) {
    // Opened once, when the commands are registered, and captured by both handlers through the
    // shared pointer, so appends and reads see the same session.
    auto session = std::make_shared<ledger::Ledger>(ledger::open_session(std::chrono::system_clock::now()));
    table.add("ledger_append", {}, [session](AppHandle& app, const json& args) {
        // The entries argument is optional: when it is absent, append receives a null JSON value.
        auto entries = args.find("entries");
        return answer(
            ledger::append(app, *session, entries == args.end() ? json() : *entries, ledger::SteadyClock::now()));
    });
    table.add("ledger_read", {}, [session](AppHandle&, const json& args) {
        // value passes null when the page gives no from argument, in the same way as entries
        // above.
        return answer(ledger::read(*session, args.value("from", json())));
    });
}

void register_live_agent_commands(CommandTable& table) {
    table.add("live_agent_start", {}, [](AppHandle& app, const json&) {
        // All three agent commands act on the one object returned by live_agent::shared(), so stop
        // and send reach the agent that start began.
        return answer(live_agent::live_agent_start(app, live_agent::shared()));
    });
    table.add("live_agent_send", {{"command", ArgType::text}}, [](AppHandle&, const json& args) {
        return answer(live_agent::live_agent_send(live_agent::shared(), text_arg(args, "command")));
    });
    table.add("live_agent_stop", {},
              [](AppHandle&, const json&) { return answer(live_agent::shutdown(live_agent::shared())); });
}

}  // namespace

void register_commands(CommandTable& table, const StartupRequest& startup) {
    register_config_commands(table);
    register_asset_commands(table);
    table.add("panel_open", {}, [](AppHandle& app, const json&) { return answer(panel_window::panel_open(app)); });
    table.add("stage_resize", {{"scale", ArgType::number}}, [](AppHandle& app, const json& args) {
        return answer(stage_window::stage_resize(app, args.at("scale")));
    });
    // The account is copied into the lambda at registration, so later changes to startup do not
    // change the reply; an empty account answers null.
    table.add("startup_request", {}, [account = startup.account](AppHandle&, const json&) -> Result<json> {
        return account ? json(*account) : json(nullptr);
    });
    register_live_agent_commands(table);
    register_ledger_commands(table);
}

void open_panel_for_launch(AppHandle& app, const StartupRequest& startup) {
    // Does nothing when the launch named no account or no panel window exists; the results of show
    // and focus are discarded.
    if (!startup.account || !app.has_window(panel_window::panel_label)) return;
    (void)app.show_window(panel_window::panel_label);
    (void)app.focus_window(panel_window::panel_label);
}

}  // namespace voxa_plena
