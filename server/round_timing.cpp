/*
 * Derives a round's deadline and remaining time from its start and duration, and picks the clock's
 * next step: end an open round at zero remaining, or restart an ended looping round after
 * exposure.
 */
#include "round_timing.hpp"

#include <algorithm>

namespace voxa_plena::server {

long long deadline(const RoundTiming& round) { return round.started_at + round.duration_ms; }

long long remaining_ms(const RoundTiming& round, long long now) { return std::max(0LL, deadline(round) - now); }

ClockStep due_step(const RoundClockState& round, long long now, long long exposure_ms) {
    if (round.open && remaining_ms(round.timing, now) == 0) return ClockStep::end_round;
    if (round.ended && round.loop && now >= deadline(round.timing) + exposure_ms) {
        return ClockStep::start_loop_round;
    }
    return ClockStep::none;
}

}  // namespace voxa_plena::server
