#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <map>

#include "param_name.hpp"
#include "postgres_store.hpp"
#include "settings.hpp"

namespace voxa_plena::server {
namespace {

struct RedactCase {
    std::string name;
    std::string connection;
    std::string logged;
};

class RedactTest : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, ThePasswordNeverReachesTheLog) {
    EXPECT_EQ(postgres::redact(GetParam().connection), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, RedactTest,
    testing::Values(
        RedactCase{"uri_password", "postgresql://voxa:s3cr3t@db.local:5432/voxa",
                   "postgresql://voxa:***@db.local:5432/voxa"},
        RedactCase{"short_scheme", "postgres://voxa:p%40ss@10.0.0.2/voxa", "postgres://voxa:***@10.0.0.2/voxa"},
        RedactCase{"password_parameter", "postgresql://voxa@db/voxa?sslmode=require&password=s3cr3t",
                   "postgresql://voxa@db/voxa?sslmode=require&password=***"},
        RedactCase{"no_password", "postgresql://voxa@db/voxa", "postgresql://voxa@db/voxa"},
        RedactCase{"at_sign_in_database_name", "postgresql://db/voxa@x", "postgresql://db/voxa@x"},
        RedactCase{"bare_at_sign_in_password", "postgresql://voxa:Se@cr@et@db.local/voxa",
                   "postgresql://voxa:***@db.local/voxa"},
        RedactCase{"bare_at_sign_with_port_and_parameters", "postgresql://voxa:x@Secret@db:5432/voxa?sslmode=require",
                   "postgresql://voxa:***@db:5432/voxa?sslmode=require"},
        RedactCase{"encoded_parameter_name", "postgresql://voxa@db/voxa?pass%77ord=s3cr3t",
                   "postgresql://voxa@db/voxa?pass%77ord=***"},
        RedactCase{"keyword_form", "host=db user=voxa password=s3cr3t dbname=voxa",
                   "user=voxa password=*** dbname=voxa host=db"},
        RedactCase{"keyword_form_quoted", "password='a b@c\\'d' host=db", "password=*** host=db"},
        RedactCase{"unreadable_is_not_shown", "host=db password='s3cr3t", "(endereço do banco omitido)"}),
    row_name);

// What libpq itself reads from the string the server connects with.
std::map<std::string, std::string> as_libpq_reads(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    std::map<std::string, std::string> read;
    if (error) {
        read["error"] = error;
        PQfreemem(error);
    }
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (option->val) read[option->keyword] = option->val;
    }
    PQconninfoFree(options);
    return read;
}

struct LimitsCase {
    std::string name;
    std::string connection;
    std::map<std::string, std::string> read;
};

class TimeLimitsTest : public testing::TestWithParam<LimitsCase> {};

TEST_P(TimeLimitsTest, LibpqReadsThePasswordWholeAndBoundedWaits) {
    EXPECT_EQ(as_libpq_reads(postgres::with_time_limits(GetParam().connection)), GetParam().read);
}

using Read = std::map<std::string, std::string>;
const Read kLimits{{"connect_timeout", "5"},     {"keepalives", "1"},       {"keepalives_idle", "5"},
                   {"keepalives_interval", "2"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "5000"}};
Read with_limits(Read read) {
    read.insert(kLimits.begin(), kLimits.end());
    return read;
}

INSTANTIATE_TEST_SUITE_P(
    Connections, TimeLimitsTest,
    testing::Values(LimitsCase{"plain_uri", "postgresql://voxa@db/voxa",
                               with_limits({{"user", "voxa"}, {"host", "db"}, {"dbname", "voxa"}})},
                    LimitsCase{"bare_at_sign_in_password", "postgresql://voxa:Se@cret@db:6432/voxa?sslmode=require",
                               with_limits({{"user", "voxa"},
                                            {"password", "Se@cret"},
                                            {"host", "db"},
                                            {"port", "6432"},
                                            {"dbname", "voxa"},
                                            {"sslmode", "require"}})},
                    LimitsCase{"own_keep_alive_kept", "postgresql://voxa@db/voxa?keepalives_idle=30",
                               [] {
                                   Read read = with_limits({{"user", "voxa"}, {"host", "db"}, {"dbname", "voxa"}});
                                   read["keepalives_idle"] = "30";
                                   return read;
                               }()},
                    LimitsCase{"keyword_form", "host=db password='p w'",
                               with_limits({{"host", "db"}, {"password", "p w"}})}),
    row_name);

TEST(MigrationsTest, OnlyTheStepsAfterTheAppliedOneRunInVersionOrder) {
    std::vector<Migration> all{{3, "c"}, {1, "a"}, {2, "b"}};
    auto versions = [](const std::vector<Migration>& steps) {
        std::vector<int> out;
        for (const Migration& step : steps) out.push_back(step.version);
        return out;
    };
    EXPECT_EQ(versions(migrations_after(0, all)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(versions(migrations_after(1, all)), (std::vector<int>{2, 3}));
    EXPECT_EQ(versions(migrations_after(3, all)), std::vector<int>{});
}

TEST(MigrationsTest, ADatabaseOfANewerServerIsRefused) {
    EXPECT_THROW(migrations_after(4, {{1, "a"}, {2, "b"}}), NewerSchema);
}

TEST(DatabaseSettingTest, OnlyAPostgresqlAddressIsAcceptedAndARefusalDoesNotRepeatIt) {
    auto env = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "ASAAS_API_KEY") return "chave";
        if (std::string(name) == "ASAAS_WEBHOOK_TOKEN") return "0123456789abcdef";
        return std::nullopt;
    };
    auto chosen = parse_settings({"--database", "postgresql://voxa:s3cr3t@db/voxa"}, env);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen.value().database, "postgresql://voxa:s3cr3t@db/voxa");
    EXPECT_TRUE(parse_settings({}, env).value().database.empty());

    auto refused = parse_settings({"--database=mysql://voxa:s3cr3t@db/voxa"}, env);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace voxa_plena::server
