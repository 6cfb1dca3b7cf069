#pragma once
// Round time as the server's clock decides it, so every page agrees.

namespace voxa_plena::server {

struct RoundTiming {
    long long started_at = 0;
    long long duration_ms = 0;
};

long long remaining_ms(const RoundTiming& round, long long now);
long long deadline(const RoundTiming& round);

enum class ClockStep { none, end_round, start_loop_round };

struct RoundClockState {
    bool open = false;   // started and neither ended nor closed
    bool ended = false;  // ran out of time (closed rounds never loop)
    bool loop = false;
    RoundTiming timing;
};

// What the clock asks for now: end a round whose time ran out, or start the next one of a loop
// once the winner has been on show for `exposure_ms` after the deadline.
ClockStep due_step(const RoundClockState& round, long long now, long long exposure_ms);

}  // namespace voxa_plena::server
