/*
 * Checks that panel_window::panel_open shows and then focuses the "panel" window of a FakeApp that
 * records each call, and that open_panel_for_launch acts only when the launch request names an
 * account and the panel exists. Each case first breaks the fake in one way, then compares both the
 * error returned and the exact ordered list of recorded calls.
 */
#include <gtest/gtest.h>

#include "app_commands.hpp"
#include "fake_app.hpp"
#include "panel_window.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;

struct PanelCase {
    std::string name;
    std::function<void(FakeApp&)> arrange;
    std::optional<std::string> error;
    std::vector<std::string> calls;
};

class PanelOpen : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelOpen, WhenOpenedThenThePanelIsShownThenFocusedOrTheFailureNamed) {
    FakeApp app{"/nao/usado"};
    GetParam().arrange(app);
    auto opened = panel_window::panel_open(app);
    // Success becomes nullopt and failure becomes its message, so one optional field in each case
    // covers both outcomes.
    EXPECT_EQ(opened.ok() ? std::nullopt : std::optional(opened.error()), GetParam().error);
    EXPECT_EQ(app.calls, GetParam().calls);
}

// The order of the calls matters here: a missing window fails before any call, a failed show stops
// before focus, and a failed focus comes after both calls are recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelOpen,
    ::testing::Values(
        PanelCase{"shown_and_focused", [](FakeApp&) {}, std::nullopt, {"show panel", "focus panel"}},
        PanelCase{"closed_panel", [](FakeApp& app) { app.windows.erase("panel"); }, "janela panel não configurada", {}},
        PanelCase{"show_fails",
                  [](FakeApp& app) { app.show_error = "sem tela"; },
                  "falha ao mostrar o painel: sem tela",
                  {"show panel"}},
        PanelCase{"focus_fails",
                  [](FakeApp& app) { app.focus_error = "negado"; },
                  "falha ao focar o painel: negado",
                  {"show panel", "focus panel"}}),
    [](const auto& test) { return test.param.name; });

TEST(PanelOpen, WhenOpenedTwiceInARowThenBothSucceed) {
    FakeApp app{"/nao/usado"};
    EXPECT_TRUE(panel_window::panel_open(app).ok());
    EXPECT_TRUE(panel_window::panel_open(app).ok());
}

TEST(LaunchSetup, WhenTheLaunchNamedAnAccountThenThePanelIsShownAndFocusedIgnoringErrors) {
    FakeApp app{"/nao/usado"};
    // Even though show fails, focus is still recorded, so the launch path ignores a failed show
    // and goes on to focus.
    app.show_error = "falhou";
    open_panel_for_launch(app, StartupRequest{"conta"});
    EXPECT_EQ(app.calls, (std::vector<std::string>{"show panel", "focus panel"}));
}

// Both launches share one call log, so an empty log shows that neither did anything; the panel is
// erased only after the first launch, which had no account.
TEST(LaunchSetup, WhenNoAccountWasGivenOrThePanelIsMissingThenNothingHappens) {
    FakeApp app{"/nao/usado"};
    open_panel_for_launch(app, StartupRequest{});
    app.windows.erase("panel");
    open_panel_for_launch(app, StartupRequest{"conta"});
    EXPECT_TRUE(app.calls.empty());
}

}  // namespace
}  // namespace voxa_plena
