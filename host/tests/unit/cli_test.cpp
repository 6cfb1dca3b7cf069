/*
 * Checks how launch arguments are read. clean_handle turns a raw text into an account handle or
 * nothing. StartupRequest::from_args scans a whole argument list for the account option.
 * launch_information decides whether help or version text replaces the start of the application.
 * Each suite builds its list as views over strings owned by the test parameter.
 */
#include <gtest/gtest.h>

#include "cli.hpp"
#include "command_line.hpp"

namespace voxa_plena {
namespace {

// One row holds the raw text and the handle clean_handle must return, or nullopt when the text is
// refused.
struct HandleCase {
    std::string input;
    std::optional<std::string> handle;
};

class CleanHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(CleanHandle, WhenCleanedThenOnlyValidHandlesRemainWithoutAt) {
    EXPECT_EQ(clean_handle(GetParam().input), GetParam().handle) << GetParam().input;
}

// Every leading @ and surrounding whitespace, including non-ASCII spaces, is dropped. What is left
// must be 2 to 24 ASCII letters, digits, dots or underscores, with case kept. So "@@Conta_1" gives
// "Conta_1", and 24 x's pass while 25 fail. A dash, an inner @ or space, or "ã" refuses the whole
// text.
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
    // The program path comes first, as in a real argv; the separate test below shows it is scanned
    // too.
    std::vector<std::string_view> args{"/usr/bin/voxa-plena"};
    for (const auto& arg : GetParam().args) args.emplace_back(arg);
    EXPECT_EQ(StartupRequest::from_args(args).account, GetParam().account);
}

// Both --account=VALUE and --account VALUE are read, and the first value that cleans to a handle
// wins. An invalid value does not stop the scan, but a bare word after it is not taken as a value.
// Look-alikes such as --accounts or -account are ignored, and help or version flags do not change
// the result.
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
        ArgsCase{"stray_argument_after_an_invalid_one_is_no_value", {"--account=x", "valid_1"}, std::nullopt},
        ArgsCase{"help_and_version_are_ignored_here", {"--help", "--version", "--account", "ok_3"}, "ok_3"},
        ArgsCase{"no_arguments", {}, std::nullopt}),
    [](const auto& test) { return test.param.name; });

// from_args examines every element, the path included, so a path shaped like the option yields an
// account.
TEST(LaunchScan, WhenOnlyTheProgramPathLooksLikeTheOptionThenItIsExaminedToo) {
    std::vector<std::string_view> args{"--account=desde_o_caminho"};
    EXPECT_EQ(StartupRequest::from_args(args).account, "desde_o_caminho");
}

struct InformationCase {
    std::string name;
    std::vector<std::string> args;   // after the program's path
    std::vector<std::string> shown;  // empty: the application starts
};

class LaunchInformation : public ::testing::TestWithParam<InformationCase> {};

TEST_P(LaunchInformation, WhenHelpOrVersionIsAskedThenItsTextComesInsteadOfTheGame) {
    std::vector<std::string_view> args{"/usr/bin/voxa-plena"};
    for (const auto& arg : GetParam().args) args.emplace_back(arg);
    auto text = launch_information(args);
    // The assertion stops the test before text is dereferenced, so the loop only reads a string
    // that is present.
    ASSERT_EQ(text.has_value(), !GetParam().shown.empty());
    for (const auto& part : GetParam().shown) EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
}

// Help comes from --help or -h anywhere in the list, even beside unknown options. Version text is
// the program name, the version and a newline. Look-alike options, and "--help" given as the
// account's value, leave nothing to show, so the application starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchInformation,
    ::testing::Values(
        InformationCase{"help", {"--help"}, {"uso: voxa-plena", "--account CONTA", "(padrão: nenhuma)", "--version"}},
        InformationCase{"short_help_among_others", {"--account=ana", "-h", "--unknown"}, {"--account CONTA"}},
        InformationCase{"version", {"--version"}, {std::string("voxa-plena ") + command_line::version() + "\n"}},
        InformationCase{"account_only", {"--account", "ana"}, {}},
        InformationCase{"unknown_options_start_the_game", {"--helpme", "-x"}, {}},
        InformationCase{"help_as_the_account_value", {"--account=--help"}, {}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace voxa_plena
