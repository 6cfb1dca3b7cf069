/*
 * Checks that stage_window::stage_resize accepts only the scales 1, 1.5, 2 and 2.5 and sizes the
 * "main" window to the 430x764 canvas times that scale. Any other scale, or a missing window,
 * fails with no recorded call. When the window system refuses, the size call is still recorded.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "stage_window.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;

struct ResizeCase {
    std::string name;
    // This is a json value so that cases can pass both integers and fractions.
    nlohmann::json scale;
    std::function<void(FakeApp&)> arrange;
    std::optional<std::string> error;
    std::vector<std::string> calls;
};

class StageResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(StageResize, WhenAStageSizeIsAskedThenTheWindowTakesThatMultipleOfTheCanvasOrTheFailureIsNamed) {
    FakeApp app{"/nao/usado"};
    GetParam().arrange(app);
    auto sized = stage_window::stage_resize(app, GetParam().scale);
    EXPECT_EQ(sized.ok() ? std::nullopt : std::optional(sized.error()), GetParam().error);
    EXPECT_EQ(app.calls, GetParam().calls);
}

const auto nothing = [](FakeApp&) {};

// Each size is the base times the scale: 1.5 gives 645x1146 and 2.5 gives 1075x1910. The scale
// must equal an offered value exactly, so 2.0001 is refused rather than rounded. The refusal text
// repeats the number as received.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageResize,
    ::testing::Values(
        ResizeCase{"one", 1, nothing, std::nullopt, {"size main 430x764"}},
        ResizeCase{"one_and_a_half", 1.5, nothing, std::nullopt, {"size main 645x1146"}},
        ResizeCase{"two", 2, nothing, std::nullopt, {"size main 860x1528"}},
        ResizeCase{"two_and_a_half", 2.5, nothing, std::nullopt, {"size main 1075x1910"}},
        ResizeCase{"three_is_not_offered", 3, nothing, "tamanho do palco esperado 1, 1.5, 2 ou 2.5; recebido 3", {}},
        ResizeCase{"nearly_two_is_not_two",
                   2.0001,
                   nothing,
                   "tamanho do palco esperado 1, 1.5, 2 ou 2.5; recebido 2.0001",
                   {}},
        ResizeCase{
            "no_stage_window", 2, [](FakeApp& app) { app.windows.erase("main"); }, "janela main não configurada", {}},
        ResizeCase{"window_system_refuses",
                   2,
                   [](FakeApp& app) { app.size_error = "sem tela"; },
                   "falha ao dimensionar o palco: sem tela",
                   {"size main 860x1528"}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace voxa_plena
