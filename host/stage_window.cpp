/*
 * Checks a requested stage scale against the offered values and sizes the stage window to the
 * first configured window's canvas times that scale, each side rounded to the nearest pixel.
 */
#include "stage_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app_config.hpp"
#include "json_text.hpp"

namespace voxa_plena::stage_window {
namespace {

constexpr std::array<double, 4> offered_scales{1, 1.5, 2, 2.5};

int scaled(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

}  // namespace

Status stage_resize(AppHandle& app, const nlohmann::json& requested) {
    // A non-number becomes 0, which is not offered, so it is refused. The exact double comparison
    // matches JSON 1.5 and 2.5 because both are exactly representable.
    const double scale = requested.is_number() ? requested.get<double>() : 0;
    if (std::find(offered_scales.begin(), offered_scales.end(), scale) == offered_scales.end()) {
        return fail("tamanho do palco esperado 1, 1.5, 2 ou 2.5; recebido " + json_excerpt(requested));
    }
    if (!app.has_window(stage_label)) return fail("janela main não configurada");
    const app_config::Size canvas = app_config::windows[0].size;
    // For example, a canvas of 430 × 764 at scale 1.5 is set to 645 × 1146.
    if (auto sized = app.set_window_size(stage_label, scaled(canvas.width, scale), scaled(canvas.height, scale));
        !sized) {
        return fail("falha ao dimensionar o palco: " + sized.error());
    }
    return Done{};
}

}  // namespace voxa_plena::stage_window
