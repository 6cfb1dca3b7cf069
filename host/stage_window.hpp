#pragma once
// The size of the stage window, as a multiple of its canvas: a capture at 1080 × 1920 needs a window
// drawn at that size, not a small one scaled up afterwards.
#include <nlohmann/json.hpp>

#include "app_handle.hpp"

namespace voxa_plena::stage_window {

inline constexpr std::string_view stage_label = "main";

// Sizes the stage window to `scale` (a JSON number) times 430 × 764; only 1, 1.5, 2 and 2.5 are offered.
Status stage_resize(AppHandle& app, const nlohmann::json& scale);

}  // namespace voxa_plena::stage_window
