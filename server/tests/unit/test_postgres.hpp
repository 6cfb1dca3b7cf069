#pragma once
// A throw-away PostgreSQL cluster for the tests: the one ctest started (VOXA_TEST_PG_DIR), or
// one this process starts on first use and stops on exit. Each caller gets a fresh database.
#include <string>

namespace voxa_plena::server::testing_postgres {

// The connection string of a new, empty database.
std::string fresh_database();
// The connection string of the cluster's maintenance database, for the tests' own sessions.
std::string cluster();

}  // namespace voxa_plena::server::testing_postgres
