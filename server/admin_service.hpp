#pragma once
// The operator's side: sign-in, tokens, session actions, fake votes and the listings.
#include <string>

#include "http_types.hpp"
#include "settings.hpp"
#include "vote_service.hpp"

namespace voxa_plena::server {

struct AdminOptions {
    long long token_ttl_ms = 12LL * 3600 * 1000;
    int login_limit = 5;
    long long login_window_ms = 5 * 60000;
};

class AdminService {
public:
    AdminService(Store& store, Publisher& publisher, VoteService& votes, Background background, AdminOptions options);

    void login(const nlohmann::json& body, const std::string& address, Reply reply);
    // True for "Bearer <token>" with a token issued here and not expired.
    bool authorized(const std::string& authorization);
    // Ends the session of that token on every instance: the token is gone from the store.
    HttpAnswer logout(const std::string& authorization);

    HttpAnswer round_answer();
    HttpAnswer start(const nlohmann::json& body);
    HttpAnswer retime(const nlohmann::json& body);
    HttpAnswer restart(const nlohmann::json& body);
    HttpAnswer continue_with_votes(const nlohmann::json& body);
    HttpAnswer loop(const nlohmann::json& body);
    HttpAnswer fake_vote();
    HttpAnswer close();
    HttpAnswer rounds();
    HttpAnswer payments(const std::string& query);
    // This instance's counts of work done (webhooks, background checks, refund passes).
    HttpAnswer activity();
    // Gives back one late payment (when refunds are not automatic).
    HttpAnswer refund(const nlohmann::json& body);

private:
    using SessionVerb = Result<Change> (Store::*)(const SessionSettings&, long long);
    HttpAnswer session_action(const nlohmann::json& body, SessionVerb verb);
    HttpAnswer after_change(const Result<Change>& result);
    HttpAnswer check_password(const std::string& email, const std::string& password, const std::string& address);

    Store& store_;
    Publisher& publisher_;
    VoteService& votes_;
    Background background_;
    AdminOptions options_;
    std::string dummy_hash_;  // verified when the e-mail is unknown, so timing tells nothing
};

// The value of `name` in a query string, percent-decoded.
std::optional<std::string> query_value(const std::string& query, const std::string& name);

}  // namespace voxa_plena::server
