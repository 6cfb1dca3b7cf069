/*
 * Gives the tests one PostgreSQL cluster URL per process and fresh databases inside it. It uses
 * the cluster whose folder VOXA_TEST_PG_DIR names, or else shells out to the VOXA_PG_CLUSTER
 * script. cluster caches the URL behind call_once, and fresh_database connects there and creates a
 * uniquely named database.
 */
#include "test_postgres.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pqxx/pqxx>
#include <stdexcept>

namespace voxa_plena::server::testing_postgres {
namespace {

// Throws when the command can't start or exits non-zero, and cuts trailing newlines so the output
// can serve as a URL.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("não foi possível rodar " + command);
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) out += chunk.data();
    if (::pclose(pipe) != 0) throw std::runtime_error("falhou: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string own_folder;

void stop_own() { run(std::string(VOXA_PG_CLUSTER) + " stop " + own_folder + " >/dev/null 2>&1"); }

// A VOXA_TEST_PG_DIR without a readable port file falls through to starting this process's own
// cluster, in a /tmp folder named by the process id and stopped at exit.
std::string start_or_find() {
    if (const char* dir = std::getenv("VOXA_TEST_PG_DIR")) {
        std::ifstream port_file(std::string(dir) + "/port");
        std::string port;
        if (port_file >> port) return "postgresql://postgres@127.0.0.1:" + port + "/postgres";
    }
    own_folder = "/tmp/voxa-unit-pg-" + std::to_string(::getpid());
    std::string url = run(std::string(VOXA_PG_CLUSTER) + " start " + own_folder);
    std::atexit(stop_own);
    return url;
}

}  // namespace

std::string cluster() {
    static std::once_flag started;
    static std::string url;
    std::call_once(started, [] { url = start_or_find(); });
    return url;
}

std::string fresh_database() {
    static int made = 0;
    std::string name = "voxa_unit_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    pqxx::connection admin(cluster());
    pqxx::nontransaction tx(admin);
    // A nontransaction is used because PostgreSQL refuses CREATE DATABASE inside a transaction
    // block.
    tx.exec("CREATE DATABASE " + name);
    std::string url = cluster();
    // Replaces what follows the last '/', so .../postgres becomes .../voxa_unit_<pid>_1 on the
    // first call.
    return url.substr(0, url.rfind('/') + 1) + name;
}

}  // namespace voxa_plena::server::testing_postgres
