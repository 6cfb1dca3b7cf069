#include <gtest/gtest.h>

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
    testing::Values(RedactCase{"uri_password", "postgresql://voxa:s3cr3t@db.local:5432/voxa",
                               "postgresql://voxa:***@db.local:5432/voxa"},
                    RedactCase{"short_scheme", "postgres://voxa:p%40ss@10.0.0.2/voxa",
                               "postgres://voxa:***@10.0.0.2/voxa"},
                    RedactCase{"password_parameter", "postgresql://voxa@db/voxa?sslmode=require&password=s3cr3t",
                               "postgresql://voxa@db/voxa?sslmode=require&password=***"},
                    RedactCase{"no_password", "postgresql://voxa@db/voxa", "postgresql://voxa@db/voxa"},
                    RedactCase{"at_sign_in_database_name", "postgresql://db/voxa@x", "postgresql://db/voxa@x"}),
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
    EXPECT_THROW(migrations_after(4, {{1, "a"}, {2, "b"}}), postgres::Failure);
}

TEST(DatabaseSettingTest, OnlyAPostgresqlAddressIsAcceptedAndARefusalDoesNotRepeatIt) {
    auto env = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "ASAAS_API_KEY" ? "chave" : "0123456789abcdef";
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
