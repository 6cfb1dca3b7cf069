/*
 * Checks the access log from outside: each line's exact format against fixed expected lines and
 * printf, the cached time stamp against the C library across clock boundaries, and that lines
 * buffered by several threads reach standard output whole and exactly once, or not at all when the
 * log is off.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "access_log.hpp"

namespace voxa_plena::server {
namespace {

using namespace std::chrono;

// Zero milliseconds is the epoch itself.
system_clock::time_point at_ms(long long millis) { return system_clock::time_point(milliseconds(millis)); }

// What the C library makes of the same instant, as a reference for the stamp kept between lines.
std::string reference_stamp(system_clock::time_point at) {
    std::time_t seconds = system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    // Date and time to the second in UTC; the milliseconds come separately below.
    std::strftime(text, sizeof text, "%FT%T", &utc);
    char fraction[8];
    // The milliseconds are zero-padded to three digits and followed by "Z " with its space, so the
    // reference matches the stamp together with its separator.
    std::snprintf(fraction, sizeof fraction, ".%03lldZ ",
                  static_cast<long long>(duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000));
    return text + std::string(fraction);
}

TEST(AccessLine, KeepsItsFormat) {
    // 251 characters: the expected line keeps the first 200 and adds an ellipsis.
    const std::string long_path = "/" + std::string(250, 'a');
    struct Case {
        const char* name;
        AccessEntry entry;
        long long at_ms;
        std::string line;
    };
    // Carriage return, line feed, double quote and DEL each print as '?'. Durations print in
    // milliseconds with one decimal: 70'800 µs gives 70.8ms, and 250 µs, exactly 0.25 ms, gives
    // 0.2ms.
    const Case cases[] = {
        {"plain",
         {"127.0.0.1", "GET", "/api/round", 200, 197, microseconds(70'800)},
         1'797'312'000'340,
         "2026-12-15T05:20:00.340Z 127.0.0.1 \"GET /api/round\" 200 197 70.8ms\n"},
        {"control characters and quotes cannot forge a line",
         {"::1", "GET", "/a\r\nb\"c\x7f", 404, 0, nanoseconds(0)},
         1'797'312'000'005,
         "2026-12-15T05:20:00.005Z ::1 \"GET /a??b?c?\" 404 0 0.0ms\n"},
        {"long paths are cut",
         {"10.0.0.1", "POST", long_path, 413, 12, milliseconds(1234)},
         1'797'311'999'999,
         "2026-12-15T05:19:59.999Z 10.0.0.1 \"POST " + long_path.substr(0, 200) + "…\" 413 12 1234.0ms\n"},
        {"a tie rounds to even as printf does",
         {"-", "-", "-", 431, 5, microseconds(250)},
         0,
         "1970-01-01T00:00:00.000Z - \"- -\" 431 5 0.2ms\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_access_line(c.entry, at_ms(c.at_ms)), c.line) << c.name;
}

TEST(AccessLine, DurationsPrintAsPrintfWould) {
    // Steps of 1'250 ns cover 2'400 durations below 3 ms, exact ties such as 250'000 ns among
    // them, each compared to snprintf of the same double.
    for (long long nanos = 0; nanos < 3'000'000; nanos += 1'250) {
        AccessEntry entry{"a", "GET", "/", 200, 1, nanoseconds(nanos)};
        std::string line = format_access_line(entry, at_ms(0));
        char expected[32];
        std::snprintf(expected, sizeof expected, " %.1fms\n", duration<double, std::milli>(nanoseconds(nanos)).count());
        // ASSERT stops at the first mismatch rather than reporting thousands.
        ASSERT_TRUE(line.ends_with(expected)) << nanos << ": " << line;
    }
}

// Lines of one thread share the stamp down to the second; it must follow the clock across
// seconds, minutes, days and years, and back.
TEST(AccessStamp, FollowsTheClockAcrossSeconds) {
    AccessStamp stamp;
    // The moments move forward over second, minute, day and year boundaries, then step back, so a
    // cached stamp must also be replaced when the clock goes backwards.
    const long long moments[] = {1'797'311'999'998, 1'797'311'999'999, 1'797'312'000'000,
                                 1'797'312'000'999, 1'797'312'001'000, 1'798'761'599'999,
                                 1'798'761'600'000, 1'797'312'000'500, 1'797'312'060'000};
    for (long long moment : moments) {
        EXPECT_EQ(stamp.at(at_ms(moment)), reference_stamp(at_ms(moment))) << moment;
    }
}

// Threads write to their own buffers; what reaches standard output must still be whole lines,
// each one exactly once.
TEST(AccessLog, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 3;
    constexpr int kLines = 4000;
    // Captured before the log exists; the log lives in the inner scope so that it is destroyed,
    // and its buffers emptied, before the capture is read.
    testing::internal::CaptureStdout();
    {
        AccessLog log(true);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                    log.write(AccessEntry{"127.0.0.1", "GET", path, 200, static_cast<size_t>(i), microseconds(i)});
                    if (i % 1000 == 999) log.flush_thread();
                }
            });
        }
        for (auto& writer : writers) writer.join();
        // The rest of each buffer goes out when the log ends.
    }
    std::istringstream out(testing::internal::GetCapturedStdout());
    const std::regex shape(
        R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 "GET /t(\d)/(\d+)" 200 (\d+) \d+\.\dms)re");
    std::map<std::pair<int, int>, int> seen;
    std::string line;
    while (std::getline(out, line)) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
        ASSERT_EQ(parts[2].str(), parts[3].str()) << line;
        ++seen[{std::stoi(parts[1].str()), std::stoi(parts[2].str())}];
    }
    // 3 × 4000 = 12'000 distinct lines, each seen once: none lost, none written twice.
    EXPECT_EQ(seen.size(), size_t{kThreads} * kLines);
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key.first << "/" << key.second;
}

TEST(AccessLog, WritesNothingWhenOff) {
    testing::internal::CaptureStdout();
    {
        // A log built off writes nothing, even on an explicit flush.
        AccessLog log(false);
        log.write(AccessEntry{"127.0.0.1", "GET", "/", 200, 1, {}});
        log.flush_thread();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace voxa_plena::server
