#pragma once
// Bodies of the public and administration requests, checked before anything else sees them.
#include <nlohmann/json.hpp>
#include <string>

#include "gateway/result.hpp"
#include "vote_price.hpp"

namespace voxa_plena::server {

inline constexpr long long kDefaultMaxReais = 1000;
inline constexpr size_t kMaxNameChars = 40;

struct VoteRequest {
    std::string voxa;  // left, right or nulo
    long long reais = 0;
    std::string voter_name;  // trimmed
    std::string voter_cpf;   // 11 digits with valid check digits
};

struct SessionSettings {
    std::string left_label = "22";
    std::string right_label = "13";
    long long duration_ms = 7 * 60000;
    bool loop = false;
};

Result<std::string> read_voxa(const nlohmann::json& value);
Result<long long> read_reais(const nlohmann::json& value, long long max_reais);
Result<std::string> read_voter_name(const nlohmann::json& value);
Result<std::string> read_voter_cpf(const nlohmann::json& value);
Result<VoteRequest> read_vote_request(const nlohmann::json& body, long long max_reais);

Result<long long> read_duration_ms(const nlohmann::json& value);
Result<bool> read_loop(const nlohmann::json& value);
Result<SessionSettings> read_session_body(const nlohmann::json& body);

// The JSON text of a value, as error messages quote it.
std::string received(const nlohmann::json& value);

}  // namespace voxa_plena::server
