/*
 * Starts the simulator binary as a child process with --port 0 and reads the first line of its
 * standard output to learn the port it bound. It then sends control requests to that port using
 * the test key. stop sends SIGTERM and polls for up to five seconds before using SIGKILL, and the
 * destructor calls it and then closes the pipe. The port stays 0 when the pipe, fork, exec or
 * first line fails, which started() reports.
 */
#include "sim_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace voxa_plena::gateway::testing {
namespace {

// The first line the simulator prints, within five seconds.
std::string first_line(int fd) {
    // Reads one byte at a time so nothing after the newline is taken; each byte waits up to five
    // seconds, and end of file, an error or a timeout returns what was read so far.
    std::string line;
    char c = 0;
    pollfd watch{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&watch, 1, 5000) > 0 && read(fd, &c, 1) == 1) line += c;
    return line;
}

unsigned short port_in(const std::string& line) {
    const std::string prefix = "voxa-pix-sim ouvindo em http://127.0.0.1:";
    // rfind from position 0 matches only at the start of the line, so any other first line gives
    // port 0.
    if (line.rfind(prefix, 0) != 0) return 0;
    // atoi stops at the first non-digit, so a line ending in ":41523\n" yields 41523.
    return static_cast<unsigned short>(std::atoi(line.c_str() + prefix.size()));
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args) {
    args.insert(args.begin(), {VOXA_PIX_SIM, "--port", "0"});
    std::vector<char*> argv;
    // argv points into the strings of `args`, which live until this constructor returns and so
    // outlast execve.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string key = std::string("VOXA_PIX_SIM_API_KEY=") + kSimKey;
    // The child gets only the key in its environment and inherits nothing else.
    char* envp[] = {key.data(), nullptr};
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The child's stdout goes into the pipe, where the parent reads the listening line.
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        execve(argv[0], argv.data(), envp);
        // _exit leaves the forked copy without running this process's destructors; 127 is the
        // status when execve fails.
        _exit(127);
    }
    // The parent closes its write end so the read side reaches end of file once the child exits.
    close(pipe_fds[1]);
    output_ = pipe_fds[0];
    // When fork fails, pid_ is -1 and the port is not read, so started() stays false.
    if (pid_ > 0) port_ = port_in(first_line(output_));
}

SimProcess::~SimProcess() {
    stop();
    if (output_ >= 0) close(output_);
}

int SimProcess::stop() {
    // The process never started or was already reaped.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WNOHANG returns 0 while the child is still running, so this polls every 10 ms until the
    // deadline.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpOutcome SimProcess::control(const std::string& method, const std::string& path, const std::string& body) const {
    HttpRequest request;
    request.method = method;
    // Control paths go from the server root, unlike base_url, which adds /v3.
    request.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    request.headers = {std::string("access_token: ") + kSimKey, "Content-Type: application/json"};
    request.body = body;
    request.total_timeout_ms = 5000;
    return http_exchange(request);
}

}  // namespace voxa_plena::gateway::testing
