/*
 * Tests the live agent host code end to end against a scripted agent process. Each fixture test
 * starts the agent with live_agent_start and drives it with text commands through live_agent_send.
 * A recorder collects the live:event payloads that the reader threads emit. The only way back from
 * the script is the lines it prints ("pid N", "got [...]", "child N", "detached N"), so helpers
 * parse pids from them and read /proc to see whether processes were reaped. TearDown always shuts
 * the agent down and waits for the readers before the recorder is destroyed. The last suites call
 * LineSplitter directly with an 8-byte cap, and call locate_agent to see how it chooses between
 * the packaged binary and the Node script.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "live_agent.hpp"

namespace voxa_plena {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::TempDir;
using test_support::write_text;

// Agent scripts are found two directories above this source file, under agents, so __FILE__ must
// still be a usable path when the tests run.
const fs::path agents_dir = fs::path(__FILE__).parent_path().parent_path() / "agents";
// The exact refusal expected whenever no agent is live; several tests compare whole error strings
// against it.
const std::string not_running = "agente da live não está rodando; esperado live_agent_start antes do comando";

// Records the payloads of live:event in arrival order; reader threads call it concurrently.
class LineRecorder : public AppHandle {
public:
    // Always fails; these tests only look at what emit records.
    Result<fs::path> app_data_dir() override { return fail("sem pasta de dados"); }
    Status emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mutex_);
        // Any other event is stored as "?" + name + space + JSON dump, e.g. agent:exited becomes
        // "?agent:exited {...}", which is the prefix is_exit matches.
        lines_.push_back(std::string(event) == "live:event" ? payload.get<std::string>()
                                                            : "?" + std::string(event) + " " + payload.dump());
        // Wakes every wait_for caller so each one re-checks its predicate under the lock.
        arrived_.notify_all();
        return Done{};
    }
    bool has_window(std::string_view) override { return true; }
    Status show_window(std::string_view) override { return Done{}; }
    Status focus_window(std::string_view) override { return Done{}; }
    Status set_window_size(std::string_view, int, int) override { return Done{}; }

    // Returns a copy taken under the lock, so callers can iterate while readers keep appending.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lets a loop that reuses one recorder start its counts in wait_for from zero.
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Waits until `count` lines satisfy `pred`; answers every line seen.
    template <class Pred>
    std::vector<std::string> wait_for(Pred pred, size_t count = 1) {
        // Gives up after 10 seconds without failing and still returns what arrived, so the
        // caller's own assertions report what was missing. The predicate counts over all lines;
        // e.g. a "pid " predicate with count 2 needs two starts.
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, 10s,
                          [&] { return size_t(std::count_if(lines_.begin(), lines_.end(), pred)) >= count; });
        return lines_;
    }
    // Waits for one exact line, e.g. "got [marca]".
    std::vector<std::string> wait_for_line(const std::string& line) {
        return wait_for([&](const std::string& seen) { return seen == line; });
    }

private:
    // Guards lines_; arrived_ is notified on each emit.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

// Owns both ends of a pipe(2) pair and closes whichever ends were opened; copying is disabled so
// each descriptor is closed exactly once.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

// rfind anchored at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Collects the pid from each "pid N" line, in order; e.g. {"pid 12", "got [x]", "pid 40"} gives
// {12, 40}.
std::vector<pid_t> pids_in(const std::vector<std::string>& lines) {
    std::vector<pid_t> pids;
    for (const auto& line : lines) {
        if (starts_with(line, "pid ")) pids.push_back(std::stoi(line.substr(4)));
    }
    return pids;
}

// 'R', 'S', 'Z'...; 0 once the process is gone (reaped).
char process_state(pid_t pid) {
    // A missing /proc entry reads as empty text, so a pid that is gone yields 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name in parentheses may itself contain ')' or spaces, so the last ')' is used as
    // the anchor.
    size_t close = text.rfind(')');
    // The state letter is two characters after that ')'; e.g. "123 (sh) S 1 ..." has ')' at index
    // 7 and 'S' at index 9.
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Polls every 10 ms, 500 times (about 5 seconds), then tries once more; meant for changes that
// settle asynchronously, such as an orphan being reaped by whoever adopts it.
bool eventually(const std::function<bool()>& check) {
    for (int i = 0; i < 500; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return check();
}

// The scripted stand-in installed as the packaged agent beside a pretend executable.
class LiveAgentTest : public ::testing::Test {
protected:
    // As the host does at start-up.
    static void SetUpTestSuite() { live_agent::ignore_broken_pipe_signal(); }

    // Each test gets a fresh folder holding a link with the packaged agent's name that points at
    // scripted.sh. The executable and dev script paths beside it are never created, so the
    // packaged agent is the one found. The environment answers null for every name.
    void SetUp() override {
        fs::create_symlink(agents_dir / "scripted.sh", dir_.path() / live_agent::packaged_agent);
        places_.executable = dir_.path() / "voxa-plena";
        places_.dev_script = dir_.path() / "sem-script.mjs";
        places_.env = [](const char*) -> const char* { return nullptr; };
    }
    // Runs after every test, including tests that already stopped the agent, so the shutdown
    // result is ignored.
    void TearDown() override {
        (void)live_agent::shutdown(agent_);
        // Readers hold the recorder; it must outlive them.
        ASSERT_TRUE(live_agent::wait_for_readers(agent_, 10s));
    }

    // Thin wrappers that bind the fixture's recorder, agent and places.
    Status start() { return live_agent::live_agent_start(app_, agent_, places_); }
    Status send(std::string_view command) { return live_agent::live_agent_send(agent_, command); }
    // The scripted agent prints "pid N" first. This waits for that line and returns the newest
    // pid, or 0 if none came. Tests also call it just to know the agent is up before sending.
    pid_t started_pid() {
        auto lines = app_.wait_for([](const std::string& line) { return starts_with(line, "pid "); });
        auto pids = pids_in(lines);
        return pids.empty() ? 0 : pids.back();
    }

    // Members are destroyed in reverse order, so agent_ goes before app_ and dir_. dir_ lasts
    // longest, keeping the linked script in place while an agent may still run.
    TempDir dir_;
    LineRecorder app_;
    live_agent::LiveAgent agent_;
    live_agent::Places places_;
};

// The second start must not spawn anything: the only pid line is the first one, and the command
// reaches that same process.
TEST_F(LiveAgentTest, StartingTwiceKeepsTheOneRunningAgent) {
    ASSERT_TRUE(start());
    pid_t pid = started_pid();
    ASSERT_TRUE(start());
    ASSERT_TRUE(send("um"));
    auto lines = app_.wait_for_line("got [um]");
    EXPECT_EQ(lines, (std::vector<std::string>{"pid " + std::to_string(pid), "got [um]"}));
}

// One input to send, with the exact error expected or none.
struct SendCase {
    std::string name;
    std::string command;
    std::optional<std::string> error;  // none: the agent reads the trimmed line
};

class LiveAgentSend : public LiveAgentTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(LiveAgentSend, WritesTheTrimmedLineOrRefusesIt) {
    const SendCase& c = GetParam();
    ASSERT_TRUE(start());
    started_pid();
    // The result is checked only after the marker, so both outcomes share one sync point.
    auto sent = send(c.command);
    // A marker after it shows what, if anything, the agent read before.
    ASSERT_TRUE(send("marca"));
    auto lines = app_.wait_for_line("got [marca]");
    // Drops the leading "pid N" line, leaving only what the commands produced.
    lines.erase(lines.begin());
    if (c.error) {
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), *c.error);
        EXPECT_EQ(lines, (std::vector<std::string>{"got [marca]"}));
    } else {
        ASSERT_TRUE(sent) << sent.error();
        // An accepted command arrives trimmed: the script echoes exactly the JSON between the
        // brackets.
        EXPECT_EQ(lines, (std::vector<std::string>{"got [{\"type\":\"ping\"}]", "got [marca]"}));
    }
}

// Trimming also strips Unicode spaces such as U+3000 and U+00A0, along with ASCII spaces and tabs.
// Empty or all-space input is refused as empty. A line feed or carriage return left inside the
// trimmed text is refused, and the error quotes that trimmed text escaped; e.g. " {"a":\n1} " is
// reported as "{\"a\":\n1}" without the outer spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveAgentSend,
    ::testing::Values(SendCase{"spaces_around", "  {\"type\":\"ping\"}  ", std::nullopt},
                      SendCase{"unicode_space_and_tab_around", "\u3000\t{\"type\":\"ping\"}\u00a0", std::nullopt},
                      SendCase{"only_spaces", " \t ", "comando vazio; esperado uma linha JSON do protocolo"},
                      SendCase{"empty", "", "comando vazio; esperado uma linha JSON do protocolo"},
                      SendCase{"line_feed_inside", " {\"a\":\n1} ",
                               "comando com quebra de linha; esperado uma linha só. Recebido \"{\\\"a\\\":\\n1}\""},
                      SendCase{"carriage_return_inside", "a\rb",
                               "comando com quebra de linha; esperado uma linha só. Recebido \"a\\rb\""}),
    [](const auto& test) { return test.param.name; });

// With no start at all, send answers the not-running error.
TEST_F(LiveAgentTest, SendingBeforeAnyStartIsRefused) {
    auto sent = send("{\"type\":\"ping\"}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), not_running);
}

// action is a script command that makes the agent print chosen output.
struct ForwardCase {
    std::string name;
    std::string action;
    std::vector<std::string> expected;  // the payloads that follow the agent's first line
};

class LiveAgentForward : public LiveAgentTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(LiveAgentForward, EveryLineReachesThePagesWhole) {
    const ForwardCase& c = GetParam();
    ASSERT_TRUE(start());
    started_pid();
    ASSERT_TRUE(send(c.action));
    // Waits for the pid line plus one line per expected payload; the pid line is dropped before
    // comparing.
    auto lines = app_.wait_for([](const std::string&) { return true; }, c.expected.size() + 1);
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.expected);
}

// A line written to standard error arrives like standard output. 32768 bytes spans more than one
// read. Invalid UTF-8 bytes become U+FFFD. A final line without a line feed still arrives. The
// 1048576-byte line must equal max_line_bytes x's and pass whole, while 2097152 bytes is replaced
// by overlong_line_event.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveAgentForward,
    ::testing::Values(ForwardCase{"standard_error_line",
                                  "warn {\"type\":\"log\",\"message\":\"oi\"}",
                                  {"{\"type\":\"log\",\"message\":\"oi\"}"}},
                      ForwardCase{"line_longer_than_the_read_buffer", "long 32768", {std::string(32768, 'x')}},
                      ForwardCase{"invalid_utf8_then_a_good_line", "bad", {"antes \uFFFD\uFFFD fim", "depois"}},
                      ForwardCase{"empty_line", "blank", {"", "fim"}},
                      ForwardCase{"last_line_without_line_feed", "tail", {"sem fim de linha"}},
                      ForwardCase{"line_at_the_cap", "long 1048576", {std::string(live_agent::max_line_bytes, 'x')}},
                      ForwardCase{"line_over_the_cap", "long 2097152", {live_agent::overlong_line_event}}),
    [](const auto& test) { return test.param.name; });

// Matches how the recorder stores the agent:exited event.
bool is_exit(const std::string& line) { return starts_with(line, "?agent:exited "); }

// Runs two endings in turn on one fixture: a normal exit after a last line that has no line feed,
// and a SIGKILL after an echoed line. Each case then checks the event order, the payload, reaping,
// refusal of sends and a fresh start, and finally stops, waits for the readers and clears the
// recorder.
TEST_F(LiveAgentTest, AnAgentThatEndsByItselfIsReapedAndReportedAfterItsLastLines) {
    struct Case {
        std::string name;
        std::function<void(pid_t)> end;
        std::string last_line;  // printed before the end
        json payload;
    };
    // An exit gives code 0 and a null signal; a kill gives a null code plus the signal number and
    // name.
    const std::vector<Case> cases{
        {"exits", [this](pid_t) { ASSERT_TRUE(send("tail")); }, "sem fim de linha", {{"code", 0}, {"signal", nullptr}}},
        {"killed",
         [this](pid_t pid) {
             // Waiting for the echo keeps the kill from landing before the last line is printed.
             ASSERT_TRUE(send("último"));
             app_.wait_for_line("got [último]");
             ::kill(pid, SIGKILL);
         },
         "got [último]",
         {{"code", nullptr}, {"signal", SIGKILL}, {"signalName", "SIGKILL"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start());
        pid_t pid = started_pid();
        c.end(pid);
        // A timeout returns no exit event, and the next assertion reports that.
        auto lines = app_.wait_for(is_exit);
        ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), is_exit)) << "no exit event";
        auto exit_at = std::find_if(lines.begin(), lines.end(), is_exit);
        // If the last line never came, find returns end, which is not before exit_at, so the check
        // fails.
        auto last_at = std::find(lines.begin(), lines.end(), c.last_line);
        EXPECT_LT(last_at, exit_at) << "the last line comes before the exit";
        // Strips the "?agent:exited " prefix and compares parsed JSON, so key order does not
        // matter.
        EXPECT_EQ(json::parse(exit_at->substr(std::string("?agent:exited ").size())), c.payload);
        EXPECT_EQ(process_state(pid), 0) << "reaped without anyone asking";
        // Nothing is left to write to: the next command asks for a start instead of breaking a pipe.
        EXPECT_EQ(send("{\"type\":\"ping\"}").error(), not_running);
        ASSERT_TRUE(start());
        // Two pid lines are needed now: the ended agent's and the new agent's.
        auto pids = pids_in(app_.wait_for([](const std::string& line) { return starts_with(line, "pid "); }, 2));
        ASSERT_EQ(pids.size(), 2u);
        EXPECT_NE(pids.back(), pid);
        ASSERT_TRUE(send("de novo"));
        app_.wait_for_line("got [de novo]");
        // Stops explicitly and waits, so the next iteration's start and TearDown both begin with
        // no agent.
        ASSERT_TRUE(live_agent::shutdown(agent_));
        ASSERT_TRUE(live_agent::wait_for_readers(agent_, 10s));
        app_.clear();
    }
}

// A deliberate shutdown followed by a restart must emit no agent:exited event, unlike an agent
// that ends by itself.
TEST_F(LiveAgentTest, AStopOrAReplacementIsNotReportedAsAnExit) {
    ASSERT_TRUE(start());
    pid_t first = started_pid();
    ASSERT_TRUE(live_agent::shutdown(agent_));
    ASSERT_TRUE(live_agent::wait_for_readers(agent_, 10s));
    EXPECT_EQ(process_state(first), 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(send("marca"));
    auto lines = app_.wait_for_line("got [marca]");
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), is_exit));
}

// Per the fork test below, this script ignores the end of its input, so shutdown has to kill it;
// the process is already reaped when shutdown returns.
TEST_F(LiveAgentTest, StopKillsAnAgentThatOutlivesItsInputAndReapsIt) {
    ASSERT_TRUE(start());
    pid_t pid = started_pid();
    ASSERT_TRUE(live_agent::shutdown(agent_));
    EXPECT_EQ(process_state(pid), 0);
    EXPECT_TRUE(live_agent::shutdown(agent_)) << "a second stop answers null";
    auto sent = send("{\"type\":\"ping\"}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), not_running);
}

// Replaces the link with a dangling one, so spawning fails with errno 2. The error carries the OS
// message, and the agent stays not running.
TEST_F(LiveAgentTest, AFailedStartLeavesNoAgent) {
    fs::remove(dir_.path() / live_agent::packaged_agent);
    fs::create_symlink(dir_.path() / "apagado", dir_.path() / live_agent::packaged_agent);
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "falha ao iniciar o agente da live: No such file or directory (os error 2)");
    EXPECT_EQ(send("x").error(), not_running);
}

// stall makes the agent stop reading commands; sends must then start failing rather than block,
// and shutdown must still kill and reap it.
TEST_F(LiveAgentTest, AnAgentThatStopsReadingFailsTheSendsWithoutBlockingAndStopStillWorks) {
    ASSERT_TRUE(start());
    pid_t pid = started_pid();
    ASSERT_TRUE(send("stall"));
    // Each command is 22 bytes of JSON around 4096 pad bytes, 4120 in all, so the bound below
    // counts commands of that size.
    const std::string command = "{\"type\":\"ping\",\"pad\":\"" + std::string(4096, 'p') + "\"}";
    // The pipe's own 64 KiB and the queue behind it, then a refusal.
    const size_t most_sends = (65536 + live_agent::outbox_limit) / command.size() + 2;
    Status sent = Done{};
    size_t sends = 0;
    // sends <= most_sends ends the loop if the sends are never refused.
    while (sent && sends <= most_sends) {
        sent = send(command);
        ++sends;
    }
    ASSERT_FALSE(sent) << "still accepted after " << sends << " commands";
    EXPECT_EQ(sent.error(), "o agente da live não está lendo os comandos");
    ASSERT_TRUE(live_agent::shutdown(agent_));
    EXPECT_EQ(process_state(pid), 0);
    EXPECT_EQ(send("{\"type\":\"ping\"}").error(), not_running);
}

// nap makes the agent sleep before reading. The commands that do not fit in the pipe wait in the
// host's queue and must be delivered in send order once it reads again.
TEST_F(LiveAgentTest, CommandsQueuedWhileTheAgentPausedReachItInOrderOnceItReadsAgain) {
    ASSERT_TRUE(start());
    started_pid();
    ASSERT_TRUE(send("nap"));
    const size_t count = 100;  // 100 KB: more than the pipe holds while the agent sleeps
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(send(std::to_string(i) + " " + std::string(1000, 'c')));
    // Counts only echoes; removing the first line (the pid) leaves exactly the 100 echoes.
    auto lines = app_.wait_for([](const std::string& line) { return starts_with(line, "got ["); }, count);
    std::vector<std::string> expected;
    for (size_t i = 0; i < count; ++i)
        expected.push_back("got [" + std::to_string(i) + " " + std::string(1000, 'c') + "]");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, expected);
}

// spawn makes the agent start a child that reports "child N" and shares the agent's output.
// Shutdown must end it too, or the readers never see end of file.
TEST_F(LiveAgentTest, StopKillsWhatTheAgentStartedSoItsReadersEnd) {
    ASSERT_TRUE(start());
    pid_t pid = started_pid();
    ASSERT_TRUE(send("spawn"));
    auto lines = app_.wait_for([](const std::string& line) { return starts_with(line, "child "); });
    // substr(6) skips "child ".
    pid_t grandchild = std::stoi(lines.back().substr(6));
    ASSERT_NE(process_state(grandchild), 0);
    ASSERT_TRUE(live_agent::shutdown(agent_));
    EXPECT_EQ(process_state(pid), 0);
    // Reparented once the agent is gone; whoever adopts it may reap it late.
    EXPECT_TRUE(eventually([&] { return process_state(grandchild) == 0 || process_state(grandchild) == 'Z'; }));
    EXPECT_TRUE(live_agent::wait_for_readers(agent_, 10s)) << "a grandchild still holds the agent's output";
}

// detach starts a grandchild in a session of its own. After quit ends the agent, the readers must
// finish within 5 seconds while that grandchild still runs. It is killed by hand at the end.
TEST_F(LiveAgentTest, AGrandchildInASessionOfItsOwnDoesNotKeepTheReadersOnceTheAgentEnded) {
    ASSERT_TRUE(start());
    started_pid();
    ASSERT_TRUE(send("detach"));
    auto lines = app_.wait_for([](const std::string& line) { return starts_with(line, "detached "); });
    // substr(9) skips "detached ".
    pid_t grandchild = std::stoi(lines.back().substr(9));
    ASSERT_TRUE(send("quit"));
    EXPECT_TRUE(live_agent::wait_for_readers(agent_, 5s)) << "the grandchild still holds the host's readers";
    EXPECT_NE(process_state(grandchild), 0) << "the grandchild should still run for this test to mean anything";
    ::kill(grandchild, SIGKILL);
}

// Forks a child that acts as a host: it starts the agent with start_process, reports the agent's
// pid through the pipe, and pauses. Killing that child with SIGKILL must take the agent down too,
// seen as the agent gone or a zombie.
TEST(AgentProcess, TheAgentDiesWithAHostKilledBySigkill) {
    Pipe report;
    ASSERT_EQ(::pipe(report.fds), 0);
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // A pretend host: starts an agent that ignores the end of its input, then waits to be killed.
        live_agent::Launch launch;
        launch.program = agents_dir / "scripted.sh";
        auto started = live_agent::start_process(launch);
        // A failed start reports 0, which the parent's ASSERT_GT catches.
        pid_t pid = started ? started.value().child.pid() : 0;
        // Sends the raw pid bytes. A write this small to a pipe is atomic, so the parent reads all
        // sizeof(pid_t) bytes in one call.
        ssize_t ignored = ::write(report.fds[1], &pid, sizeof pid);
        (void)ignored;
        // The child never returns into gtest; it ends only by the parent's SIGKILL.
        for (;;) ::pause();
    }
    pid_t agent = 0;
    ASSERT_EQ(::read(report.fds[0], &agent, sizeof agent), static_cast<ssize_t>(sizeof agent));
    ASSERT_GT(agent, 0);
    ASSERT_NE(process_state(agent), 0);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    // The final kill below cleans up if the agent survived.
    EXPECT_TRUE(eventually([&] { return process_state(agent) == 0 || process_state(agent) == 'Z'; }))
        << "the agent outlived its host";
    ::kill(agent, SIGKILL);
}

// Picks which of LiveAgent's two locks a case leaves poisoned.
enum class Poisoned { child, stdin };

// Holds a lock while an exception escapes; later calls must then report an unavailable state.
// Poisoning child makes start and stop report the state error and send report not running.
// Poisoning stdin makes start and send report the channel error, while stop succeeds.
TEST_F(LiveAgentTest, ALockLeftByAFailureIsReportedInsteadOfTrusted) {
    struct Case {
        Poisoned lock;
        std::string start, send, stop;
    };
    const std::string state = "estado do agente da live indisponível";
    const std::string channel = "canal do agente da live indisponível";
    for (const Case& c :
         {Case{Poisoned::child, state, not_running, state}, Case{Poisoned::stdin, channel, channel, ""}}) {
        // A fresh agent per case, so one poisoned lock cannot leak into the next case.
        live_agent::LiveAgent agent;
        try {
            if (c.lock == Poisoned::child) {
                auto held = agent.child.lock();
                throw std::runtime_error("falhou segurando");
            }
            auto held = agent.stdin.lock();
            throw std::runtime_error("falhou segurando");
        } catch (const std::runtime_error&) {}
        // Success maps to an empty string, so one comparison covers both outcomes.
        auto text = [](const Status& status) { return status ? std::string() : status.error(); };
        EXPECT_EQ(text(live_agent::live_agent_start(app_, agent, places_)), c.start);
        EXPECT_EQ(text(live_agent::live_agent_send(agent, "x")), c.send);
        EXPECT_EQ(text(live_agent::shutdown(agent)), c.stop);
        ASSERT_TRUE(live_agent::wait_for_readers(agent, 10s));
    }
}

// ---- cutting a stream into lines

struct SplitCase {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // "!" stands for the event sent in place of an overlong line
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

// The cap is 8 bytes. The overlong event is mapped to "!", and finish flushes a trailing line that
// has no line feed.
TEST_P(SplitLines, LinesUpToTheCapPassWholeAndLongerOnesBecomeOneErrorLine) {
    std::vector<std::string> lines;
    live_agent::LineSplitter splitter(
        [&](std::string& line) { lines.push_back(line == live_agent::overlong_line_event ? "!" : line); }, 8);
    for (const auto& chunk : GetParam().chunks) splitter.feed(chunk);
    splitter.finish();
    EXPECT_EQ(lines, GetParam().lines);
}

// A \r just before \n is dropped and does not count toward the cap. An overlong line stays
// overlong across chunks until the next \n, so 12 bytes spread over three chunks give one "!". An
// unfinished overlong tail is reported at finish. A lone \r is kept as data, which makes
// "12345678\rx" 10 bytes, over the cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLines,
    ::testing::Values(SplitCase{"at_the_cap", {"12345678\n"}, {"12345678"}},
                      SplitCase{"at_the_cap_with_carriage_return", {"12345678\r\n"}, {"12345678"}},
                      SplitCase{"one_byte_over", {"123456789\nok\n"}, {"!", "ok"}},
                      SplitCase{"over_across_chunks", {"a\n1234", "5678", "9abc", "def\r\nb\n"}, {"a", "!", "b"}},
                      SplitCase{"over_and_unfinished", {"ok\n", "123456789abc"}, {"ok", "!"}},
                      SplitCase{"carriage_return_past_the_cap_is_not_a_line_end", {"12345678\rx\n"}, {"!"}}),
    [](const auto& test) { return test.param.name; });

// ---- where the agent is found

struct LocateCase {
    // The three flags say which files the test creates: the packaged binary, the dev script, and a
    // node file on PATH.
    std::string name;
    bool packaged;
    bool script;
    bool node;
    std::string expected;  // program, or the error text; <dir> stands for the temp folder
};

class LocateAgent : public ::testing::TestWithParam<LocateCase> {};

// Layout: bin holds the executable path, repo/bridge/agent.mjs is the dev script, and
// node-dir/node is the runtime. PATH lists node-dir, then a folder that is never created.
TEST_P(LocateAgent, PrefersThePackagedAgentThenTheScriptWithNode) {
    const LocateCase& c = GetParam();
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path script = dir.path() / "repo/bridge/agent.mjs";
    fs::create_directories(bin);
    fs::create_directories(dir.path() / "node-dir");
    if (c.packaged) write_text(bin / "voxa-live-agent", "");
    if (c.script) {
        fs::create_directories(script.parent_path());
        write_text(script, "");
    }
    if (c.node) write_text(dir.path() / "node-dir/node", "");
    // Without a node file the expected result is an error, which a runtime in one of these fixed
    // places would contradict.
    if (!c.node && (fs::exists("/usr/local/bin/node") || fs::exists("/opt/homebrew/bin/node"))) {
        GTEST_SKIP() << "this machine has Node.js in a fixed place";
    }
    std::string path = (dir.path() / "node-dir").string() + ":" + (dir.path() / "elsewhere").string();
    // Fields are the executable, the dev script and the environment lookup; only PATH gets an
    // answer.
    live_agent::Places places{bin / "voxa-plena", script, [&](const char* name) -> const char* {
                                  return std::string_view(name) == "PATH" ? path.c_str() : nullptr;
                              }};

    auto launch = live_agent::locate_agent(places);
    auto with_dir = [&](std::string text) {
        // Replaces the "<dir>" marker (5 characters) with the real temp path.
        if (auto at = text.find("<dir>"); at != std::string::npos) text.replace(at, 5, dir.path().string());
        return text;
    };
    ASSERT_EQ(launch ? launch.value().program.string() : launch.error(), with_dir(c.expected));
    // A packaged agent launches with no arguments, no working folder and no environment.
    if (!launch || c.packaged) {
        if (launch) {
            EXPECT_EQ(launch.value(), (live_agent::Launch{bin / "voxa-live-agent", {}, std::nullopt, std::nullopt}));
        }
        return;
    }
    // The script runs under node as its only argument, from repo (two levels above the script).
    // The environment must hold exactly one PATH: node's folder prepended to the original, e.g.
    // <dir>/node-dir:<dir>/node-dir:<dir>/elsewhere.
    const auto& env = *launch.value().environment;
    EXPECT_EQ(launch.value().args, std::vector<std::string>{script.string()});
    EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=" + (dir.path() / "node-dir").string() + ":" + path), 1);
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return starts_with(e, "PATH="); }), 1);
    EXPECT_EQ(launch.value().working_dir, dir.path() / "repo");
}

// The packaged agent wins even with no node present; error texts are compared whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateAgent,
    ::testing::Values(LocateCase{"packaged_even_without_node", true, true, false, "<dir>/bin/voxa-live-agent"},
                      LocateCase{"script_with_node", false, true, true, "<dir>/node-dir/node"},
                      LocateCase{"script_without_node", false, true, false,
                                 "Node 22 não encontrado no PATH, nvm ou Homebrew. Instale o Node 22 e tente de novo."},
                      LocateCase{"neither", false, false, true,
                                 "agente da live não encontrado: nem voxa-live-agent ao lado do executável nem "
                                 "<dir>/repo/bridge/agent.mjs"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace voxa_plena
