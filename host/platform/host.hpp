#pragma once
// The GTK/WebKit side of the host, seen without any GTK type.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"
#include "commands.hpp"
#include "content.hpp"

namespace voxa_plena::platform {

struct WindowState {
    bool exists = false;
    bool visible = false;
    bool decorated = false;
    bool resizable = false;
    bool active = false;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string title;
};

// What the running application offers beyond the modules' handle.
class HostHandle : public AppHandle {
public:
    virtual WindowState window_state(std::string_view label) = 0;
    // As the window's close button does.
    virtual void close_window(std::string_view label) = 0;
    virtual void quit() = 0;
};

struct HostOptions {
    // Searched before the web bundle.
    std::vector<ContentTable> extra_content;
    // Window label -> page path replacing the table's page.
    std::map<std::string, std::string, std::less<>> pages;
    bool console_to_stdout = false;
    // Called once per window when its page has finished its first load.
    std::function<void(std::string_view label)> on_first_load;
};

struct Callbacks {
    // Runs once the windows exist, before the loop serves anything else.
    std::function<void(HostHandle&)> setup;
    // The last thing the loop does.
    std::function<void()> on_exit;
};

// Builds the application and runs its loop; answers the exit code, or the
// description of why the application could not be built.
Result<int> run(const CommandTable& commands, const HostOptions& options, Callbacks callbacks);

}  // namespace voxa_plena::platform
