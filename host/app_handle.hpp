#pragma once
// What the host modules may ask of the running application. The platform layer
// implements it over GTK/WebKit; unit tests use a fake.
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace voxa_plena {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user application data directory (not created here).
    virtual Result<std::filesystem::path> app_data_dir() = 0;

    // Sends an event to every page of every window; safe from any thread.
    virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;

    virtual bool has_window(std::string_view label) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    // Inner size in logical pixels; a window the user cannot resize keeps it.
    virtual Status set_window_size(std::string_view label, int width, int height) = 0;
};

}  // namespace voxa_plena
