#pragma once
// The real voxa-pix-sim as a child process on a port the system picks.
#include <sys/types.h>

#include <string>
#include <vector>

#include "http.hpp"

namespace voxa_plena::gateway::testing {

inline constexpr const char* kSimKey = "sim-key-7d1f";

class SimProcess {
public:
    // The key goes through the environment; `args` adds flags after --port 0.
    explicit SimProcess(std::vector<std::string> args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return port_ != 0; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v3"; }
    HttpOutcome control(const std::string& method, const std::string& path, const std::string& body = "") const;
    int stop();  // SIGTERM, then the exit status (-1 when it had to be killed)

private:
    pid_t pid_ = -1;
    int output_ = -1;
    unsigned short port_ = 0;
};

}  // namespace voxa_plena::gateway::testing
