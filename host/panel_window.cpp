/*
 * Brings the panel window up: checks that it exists, shows it, then focuses it, stopping at the
 * first step that fails with its reason.
 */
#include "panel_window.hpp"

namespace voxa_plena::panel_window {

Status panel_open(AppHandle& app) {
    if (!app.has_window(panel_label)) return fail("janela panel não configurada");
    if (auto shown = app.show_window(panel_label); !shown) return fail("falha ao mostrar o painel: " + shown.error());
    if (auto focused = app.focus_window(panel_label); !focused) {
        return fail("falha ao focar o painel: " + focused.error());
    }
    return Done{};
}

}  // namespace voxa_plena::panel_window
