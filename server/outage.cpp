/*
 * Keeps one process-wide flag that says whether the database is out of reach, so going down and
 * coming back are each logged once per outage. Failures count as outages when their type carries
 * the Outage mix-in.
 */
#include "outage.hpp"

#include <atomic>
#include <cstdio>

namespace voxa_plena::server {
namespace {

std::atomic<bool> database_down = false;

}  // namespace

bool is_outage(const std::exception& failure) { return dynamic_cast<const Outage*>(&failure) != nullptr; }

void note_database_down(const std::string& what) {
    // exchange returns the old value, so only the caller that turns the flag on writes the line.
    if (!database_down.exchange(true))
        std::fprintf(stderr, "voxa-server: banco de dados fora do ar: %s\n", what.c_str());
}

void note_database_up() {
    // The relaxed load skips the exchange in the usual case where the database is up.
    if (database_down.load(std::memory_order_relaxed) && database_down.exchange(false)) {
        std::fprintf(stderr, "voxa-server: banco de dados de volta\n");
    }
}

void log_unanswered(const std::exception& failure) {
    if (is_outage(failure)) return note_database_down(failure.what());
    std::fprintf(stderr, "voxa-server: %s\n", failure.what());
}

}  // namespace voxa_plena::server
