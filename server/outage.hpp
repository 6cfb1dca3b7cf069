#pragma once
// Failures of reaching the database (down, unreachable, disk full, read-only folder), as
// opposed to faults of a request: the request is answered 503 and can be tried again soon.
#include <exception>
#include <string>

namespace voxa_plena::server {

// Mixed into a store's failure type; catch std::exception and ask is_outage.
struct Outage {
    Outage() = default;
    Outage(const Outage&) = default;
    Outage& operator=(const Outage&) = default;
    virtual ~Outage() = default;
};

bool is_outage(const std::exception& failure);

// Says once in the log that the database went away, and once that it came back.
void note_database_down(const std::string& what);
void note_database_up();

// Logs a failure of work nobody waits on (a timer, a background job): an outage once while it
// lasts, anything else every time.
void log_unanswered(const std::exception& failure);

}  // namespace voxa_plena::server
