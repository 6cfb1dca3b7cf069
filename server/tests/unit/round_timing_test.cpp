/*
 * Checks the pure timing rules that the server clock applies to a round. due_step is given a round
 * state, the current time and the winner-exposure length. From these it picks whether nothing
 * happens, the round ends, or a looping round starts again. remaining_ms gives the countdown for a
 * round's start and duration.
 */
#include <gtest/gtest.h>

#include "round_timing.hpp"

namespace voxa_plena::server {
namespace {

// Times are in milliseconds. The start is an arbitrary fixed point, and every case is measured
// from it.
constexpr long long kStart = 1'000'000;
constexpr long long kMinute = 60'000;
// How long an ended looping round waits before the next one starts.
constexpr long long kExposure = 20'000;

struct ClockCase {
    const char* name;
    RoundClockState round;
    long long now;
    ClockStep expected;
};

class DueStepTest : public testing::TestWithParam<ClockCase> {};

TEST_P(DueStepTest, ServerClockDecides) {
    EXPECT_EQ(due_step(GetParam().round, GetParam().now, kExposure), GetParam().expected) << GetParam().name;
}

// The three helpers differ only in the first two flags, which give an open round, an ended one and
// a closed one. All three use the same one-minute timing.
RoundClockState open_round(bool loop) { return {true, false, loop, {kStart, kMinute}}; }
RoundClockState ended_round(bool loop) { return {false, true, loop, {kStart, kMinute}}; }
RoundClockState closed_round() { return {false, false, true, {kStart, kMinute}}; }

// Both limits are inclusive. The round ends at exactly start plus one minute (1060000), and a
// looping round restarts at exactly 20000 ms after that. A round that ended without loop, or was
// closed, gets no step at any later time.
INSTANTIATE_TEST_SUITE_P(
    Table, DueStepTest,
    testing::Values(ClockCase{"running", open_round(false), kStart + kMinute - 1, ClockStep::none},
                    ClockCase{"deadline", open_round(false), kStart + kMinute, ClockStep::end_round},
                    ClockCase{"long past", open_round(true), kStart + 10 * kMinute, ClockStep::end_round},
                    ClockCase{"ended, no loop", ended_round(false), kStart + 10 * kMinute, ClockStep::none},
                    ClockCase{"winner on show", ended_round(true), kStart + kMinute + kExposure - 1, ClockStep::none},
                    ClockCase{"exposure over", ended_round(true), kStart + kMinute + kExposure,
                              ClockStep::start_loop_round},
                    ClockCase{"closed never loops", closed_round(), kStart + 10 * kMinute, ClockStep::none}));

TEST(RemainingTest, CountsDownToZeroAndStays) {
    RoundTiming round{kStart, kMinute};
    EXPECT_EQ(remaining_ms(round, kStart), kMinute);
    EXPECT_EQ(remaining_ms(round, kStart + 59'999), 1);
    EXPECT_EQ(remaining_ms(round, kStart + kMinute + 5), 0);
    // Before the start, the countdown is not capped at the duration: 1000 ms early gives 61000.
    // After the deadline it stays at zero.
    EXPECT_EQ(remaining_ms(round, kStart - 1000), kMinute + 1000);
}

}  // namespace
}  // namespace voxa_plena::server
