#pragma once
// The messages between the pages' bridge and the host, with no web view in sight: a page
// message (JSON text) goes in, the reply text comes out; events for a page are queued until
// its bridge is ready and then handed over as one batch text. Each web-view backend only
// carries these strings.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "commands.hpp"

namespace voxa_plena::bridge_protocol {

// Large enough for a picture at the asset cap in base64 plus its envelope; anything longer
// is refused before it is parsed.
inline constexpr size_t max_message_bytes = size_t{24} * 1024 * 1024;

// What a message may ask of the window whose page sent it.
class Page {
public:
    virtual ~Page() = default;
    // The page's bridge is listening: queued events may go.
    virtual void ready() = 0;
    virtual void begin_move() = 0;
    virtual void toggle_maximize() = 0;
};

// The reply text for one page message: {"ok":true,"value":...} or {"ok":false,"error":...},
// carrying the message's "id" when it had one.
std::string answer(std::string_view text, const CommandTable& commands, AppHandle& app, Page& page);

// The reply refusing a message whatever it asks, answered to its id when it has one.
std::string refuse(std::string_view text, const std::string& error);

struct Event {
    std::string name;
    std::string payload_json;
};

// The text the page's dispatcher takes: a JSON list of [name, payload].
std::string event_batch(const std::vector<Event>& events);

// Events for one page: held while its bridge is not ready, handed to `deliver` as one batch
// once it is.
class EventQueue {
public:
    explicit EventQueue(std::function<void(const std::string& batch)> deliver) : deliver_(std::move(deliver)) {}

    void push(const std::vector<Event>& events);
    void ready();
    // A new load: the page's new bridge has to say it is ready again.
    void reload() { ready_ = false; }
    // The page is no longer the app's own: nothing is kept for it.
    void drop() { pending_.clear(); }

private:
    std::function<void(const std::string& batch)> deliver_;
    bool ready_ = false;
    std::vector<Event> pending_;
};

}  // namespace voxa_plena::bridge_protocol
