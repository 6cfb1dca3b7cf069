#include <gtest/gtest.h>

#include "cli.hpp"

namespace voxa_plena {
namespace {

struct HandleCase {
    std::string input;
    std::optional<std::string> handle;
};

class CleanHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(CleanHandle, WhenCleanedThenOnlyValidHandlesRemainWithoutAt) {
    EXPECT_EQ(clean_handle(GetParam().input), GetParam().handle) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanHandle,
    ::testing::Values(HandleCase{"@@Conta_1", "Conta_1"}, HandleCase{"  @ana.b  ", "ana.b"},
                      HandleCase{"\u00A0\u3000ana\u2003", "ana"}, HandleCase{"ab", "ab"}, HandleCase{"a", std::nullopt},
                      HandleCase{"", std::nullopt}, HandleCase{"@", std::nullopt}, HandleCase{"conta-x", std::nullopt},
                      HandleCase{"an@a", std::nullopt}, HandleCase{"an a", std::nullopt},
                      HandleCase{"joão", std::nullopt}, HandleCase{std::string(24, 'x'), std::string(24, 'x')},
                      HandleCase{std::string(25, 'x'), std::nullopt}, HandleCase{"MiXeD.Case_9", "MiXeD.Case_9"}));

struct ArgsCase {
    std::string name;
    std::vector<std::string> args;  // owned: a view of a built text would dangle
    std::optional<std::string> account;
};

class LaunchScan : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(LaunchScan, WhenTheArgumentsAreScannedThenTheFirstValidHandleWins) {
    std::vector<std::string_view> args{"/usr/bin/voxa-plena"};
    for (const auto& arg : GetParam().args) args.emplace_back(arg);
    EXPECT_EQ(StartupRequest::from_args(args).account, GetParam().account);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchScan,
    ::testing::Values(
        ArgsCase{"joined_form_strips_every_at", {"--account=@@Conta_1"}, "Conta_1"},
        ArgsCase{"separate_form_is_trimmed", {"--account", "  @ana.b  "}, "ana.b"},
        ArgsCase{"too_short", {"--account=a"}, std::nullopt}, ArgsCase{"empty", {"--account="}, std::nullopt},
        ArgsCase{"dash_refused", {"--account=conta-x"}, std::nullopt},
        ArgsCase{"twenty_five_characters", {"--account=" + std::string(25, 'k')}, std::nullopt},
        ArgsCase{"invalid_then_valid", {"--account=x", "--account=valid_1"}, "valid_1"},
        ArgsCase{"flag_last_has_no_value", {"--account"}, std::nullopt},
        ArgsCase{"flag_followed_by_joined_form", {"--account", "--account=ok_2"}, "ok_2"},
        ArgsCase{"anywhere_among_others", {"--verbose", "x", "--account", "meu_canal", "--account=outro"}, "meu_canal"},
        ArgsCase{"other_options_ignored", {"--accounts=abc", "-account=abc", "account=abc"}, std::nullopt},
        ArgsCase{"no_arguments", {}, std::nullopt}),
    [](const auto& test) { return test.param.name; });

TEST(LaunchScan, WhenOnlyTheProgramPathLooksLikeTheOptionThenItIsExaminedToo) {
    std::vector<std::string_view> args{"--account=desde_o_caminho"};
    EXPECT_EQ(StartupRequest::from_args(args).account, "desde_o_caminho");
}

}  // namespace
}  // namespace voxa_plena
