#pragma once
#include "app_handle.hpp"

namespace voxa_plena::panel_window {

inline constexpr std::string_view panel_label = "panel";

// Shows the panel window and gives it keyboard focus.
Status panel_open(AppHandle& app);

}  // namespace voxa_plena::panel_window
