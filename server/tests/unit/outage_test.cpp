#include <gtest/gtest.h>

#include "http_types.hpp"
#include "param_name.hpp"
#include "postgres.hpp"
#include "sqlite.hpp"

namespace voxa_plena::server {
namespace {

// The failure SQLite itself raises for `statement` on a small table after `setup`.
std::exception_ptr sqlite_failure(const char* setup, const char* statement) {
    sqlite::Database db(":memory:");
    db.exec("CREATE TABLE t(x BLOB)");
    db.exec(setup);
    try {
        db.exec(statement);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct FailureCase {
    std::string name;
    std::function<std::exception_ptr()> failure;
    int status;
};

class FailureAnswerTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureAnswerTest, AnOutageAsksToRetryAndAFaultIsAnInternalError) {
    std::exception_ptr failure = GetParam().failure();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& thrown) {
        HttpAnswer answer = failure_answer(thrown);
        EXPECT_EQ(answer.status, GetParam().status);
        bool retry = std::find(answer.headers.begin(), answer.headers.end(),
                               std::pair<std::string, std::string>{"retry-after", "5"}) != answer.headers.end();
        EXPECT_EQ(retry, GetParam().status == 503);
        std::string expected = GetParam().status == 503 ? "banco de dados fora do ar; tente de novo em instantes"
                                                        : "erro interno; tente de novo em instantes";
        EXPECT_EQ(nlohmann::json::parse(*answer.body)["error"], expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureAnswerTest,
    testing::Values(
        FailureCase{
            "disk_full",
            [] { return sqlite_failure("PRAGMA max_page_count = 1", "INSERT INTO t VALUES(randomblob(100000))"); },
            503},
        FailureCase{"read_only", [] { return sqlite_failure("PRAGMA query_only = 1", "INSERT INTO t VALUES(1)"); },
                    503},
        FailureCase{"bad_statement", [] { return sqlite_failure("SELECT 1", "INSERT INTO nowhere VALUES(1)"); }, 500},
        FailureCase{"postgres_unreachable",
                    [] { return std::make_exception_ptr(postgres::Unavailable("PostgreSQL indisponível")); }, 503},
        FailureCase{"other_fault", [] { return std::make_exception_ptr(std::runtime_error("x")); }, 500}),
    row_name);

}  // namespace
}  // namespace voxa_plena::server
