/*
 * Checks the JSON and server-sent-event text built for a round, a vote and the opening of a
 * stream. Also checks the viewer-name censoring, the due-date rule and the digit redaction.
 */
#include <gtest/gtest.h>

#include "events.hpp"
#include "param_name.hpp"
#include "vote_service.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

struct CensorCase {
    const char* name;
    const char* expected;
};

class CensorTest : public testing::TestWithParam<CensorCase> {};

// Leading non-letters are dropped, ASCII capitals are lowered, at most three characters are kept
// and ** is appended. An accented capital is kept as given, and an empty or blank name gives ***.
TEST_P(CensorTest, KeepsThreeLettersOfTheFirstWord) {
    EXPECT_EQ(censor_voter_name(GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CensorTest,
                         testing::Values(CensorCase{"Fulano de Tal", "ful**"}, CensorCase{"@fulano.tal", "ful**"},
                                         CensorCase{"ful**", "ful**"}, CensorCase{"Jo", "jo**"}, CensorCase{"", "***"},
                                         CensorCase{"   ", "***"}, CensorCase{"Érica Souza", "Éri**"}));

// Score{12, 7, 3} maps to left, right and nulo in that order, as the expected JSON below shows.
RoundRecord sample_round() { return RoundRecord{"r_1", 1000, 420000, "22", "13", true, "open", Score{12, 7, 3}, 2200}; }

TEST(RoundEventTest, OpenRoundCarriesItsFields) {
    RoundView view{sample_round(), 360000, Score{12, 7, 3}};
    json expected = {{"type", "round"},
                     {"round",
                      {{"id", "r_1"},
                       {"startedAt", 1000},
                       {"durationMs", 420000},
                       {"leftLabel", "22"},
                       {"rightLabel", "13"},
                       {"loop", true}}},
                     {"remainingMs", 360000},
                     {"score", {{"left", 12}, {"right", 7}, {"nulo", 3}}}};
    EXPECT_EQ(json::parse(round_event_json(view)), expected);
}

// With zero time remaining, the round object is null, yet the score is still sent.
TEST(RoundEventTest, RoundOutOfTimeReadsAsNoRoundWithItsScore) {
    RoundView view{sample_round(), 0, Score{12, 7, 3}};
    json event = json::parse(round_event_json(view));
    EXPECT_TRUE(event["round"].is_null());
    EXPECT_EQ(event["remainingMs"], 0);
    EXPECT_EQ(event["score"]["left"], 12);
}

TEST(VoteEventTest, SendsOnlyTheCensoredName) {
    json event = json::parse(vote_event_json("p_1", "nulo", 10, "Fulano de Tal"));
    EXPECT_EQ(event,
              (json{{"type", "vote"}, {"paymentId", "p_1"}, {"voxa", "nulo"}, {"votes", 10}, {"viewer", "ful**"}}));
}

TEST(SseFrameTest, CarriesTheId) { EXPECT_EQ(sse_frame(StoredEvent{42, "{}"}), "id: 42\ndata: {}\n\n"); }

struct OpeningCase {
    const char* name;
    StreamStart start;
    std::vector<long long> ids;  // as sent, in order
};

class OpeningFramesTest : public testing::TestWithParam<OpeningCase> {};

// A client resumes from the last id it read, so each id must be above every id sent before it.
TEST_P(OpeningFramesTest, IdsRiseInTheOrderTheFramesAreSent) {
    const StreamStart& start = GetParam().start;
    std::string text = opening_frames(start);
    std::vector<long long> ids;
    // Collects the number after each id: tag found at the start or after a newline, in the order
    // the frames appear.
    for (size_t at = text.find("id: "); at != std::string::npos; at = text.find("\nid: ", at + 1)) {
        ids.push_back(std::stoll(text.substr(text.find(' ', at) + 1)));
    }
    EXPECT_EQ(ids, GetParam().ids);
    std::string data = "data: " + start.round_event.data + "\n\n";
    for (const StoredEvent& vote : start.replay) data += sse_frame(vote);
    EXPECT_TRUE(text.ends_with(data)) << text;
}

const StoredEvent kRound{40, R"({"type":"round"})"};

// The round frame goes first, with an id just below the first replayed vote. With votes 33 and 38
// it is sent as 32, and with vote 40 as 39; with nothing to replay it keeps its own 40.
INSTANTIATE_TEST_SUITE_P(
    Table, OpeningFramesTest,
    testing::Values(OpeningCase{"fresh_client", StreamStart{kRound, {}}, {40}},
                    OpeningCase{
                        "missed_votes", StreamStart{kRound, {{33, R"({"v":1})"}, {38, R"({"v":2})"}}}, {32, 33, 38}},
                    OpeningCase{"newest_is_a_missed_vote", StreamStart{kRound, {{40, R"({"v":3})"}}}, {39, 40}}),
    row_name);

// Both instants start at the same UTC midnight, found by subtracting the remainder modulo 86400000
// ms. Adding 2 h and 4 h puts them on either side of midnight in Brasília, so their due dates are
// one day apart.
TEST(DueDateTest, IsTheNextDayInBrasilia) {
    // 2026-12-15 02:00 UTC is still the 14th in Brasília.
    EXPECT_EQ(pix_due_date(1797300000000LL - 1797300000000LL % 86400000 + 2 * 3600000), "2026-12-15");
    EXPECT_EQ(pix_due_date(1797300000000LL - 1797300000000LL % 86400000 + 4 * 3600000), "2026-12-16");
}

TEST(RedactTest, HidesCpfLikeRunsOnly) {
    // Only the eleven-digit run is masked, one asterisk per digit, while the three-digit code
    // stays.
    EXPECT_EQ(redact_digits("cpf 12345678909 recusado, código 400"), "cpf *********** recusado, código 400");
}

}  // namespace
}  // namespace voxa_plena::server
