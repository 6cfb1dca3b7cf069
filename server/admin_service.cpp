/*
 * Handles the operator's HTTP actions. Sign-in has a per-address attempt limit, and the password
 * is checked on a background worker. The issued bearer token is stored only as its SHA-256 hex.
 * Round changes run store member functions through Publisher::apply_heard and answer with the
 * fresh round. Fake votes are confirmed through VoteService like real payments. Listings come back
 * as JSON.
 */
#include "admin_service.hpp"

#include <glib.h>

#include <memory>

#include "events.hpp"
#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

// Both e-mail and password must be non-empty strings of at most 512 bytes; anything else gets the
// same 401 at once, without hashing.
constexpr size_t kMaxCredentialBytes = 512;
// Every login refusal uses this one text, so the answer does not tell which part was wrong.
constexpr const char* kLoginRefused = "e-mail ou senha recusados";

const json& member(const json& body, const char* name) {
    // A static null value lets callers always receive a valid reference, whether the body is not
    // an object or lacks the key.
    static const json missing;
    return body.is_object() && body.contains(name) ? body[name] : missing;
}

bool is_bounded_text(const json& value) {
    return value.is_string() && !value.get<std::string>().empty() &&
           value.get<std::string>().size() <= kMaxCredentialBytes;
}

// The remaining time comes from the caller because the store computes it against the current time.
json round_json(const RoundRecord& round, long long remaining) {
    return {{"id", round.id},
            {"status", round.status},
            {"startedAt", round.started_at},
            {"durationMs", round.duration_ms},
            {"remainingMs", remaining},
            {"leftLabel", round.left_label},
            {"rightLabel", round.right_label},
            {"loop", round.loop},
            {"score", score_json(round.score)},
            {"amountCents", round.amount_cents}};
}

json payment_json(const PaymentRow& payment) {
    return {{"id", payment.id},
            {"roundId", payment.round_id},
            {"createdAt", payment.created_at},
            {"voterName", payment.voter_name},
            {"voxa", payment.voxa},
            {"amountCents", payment.amount_cents},
            {"votes", payment.votes},
            {"status", payment.test ? "test" : payment.status},
            {"test", payment.test}};
}

// Accepts 1 to 64 characters from lowercase ASCII letters, digits and underscore.
bool is_round_id(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

}  // namespace

// Returns the first pair whose key is exactly name, with only percent escapes decoded. For
// "a=1&roundId=r_2", the pair "a=1" is skipped, start moves to 4, and "r_2" is returned. An empty
// query still checks one empty pair, and if glib cannot decode the value the result is nullopt,
// not the raw text.
std::optional<std::string> query_value(const std::string& query, const std::string& name) {
    for (size_t start = 0; start <= query.size();) {
        size_t end = std::min(query.find('&', start), query.size());
        std::string pair = query.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0) {
            std::unique_ptr<char, decltype(&g_free)> decoded(
                g_uri_unescape_string(pair.c_str() + name.size() + 1, nullptr), &g_free);
            return decoded ? std::optional<std::string>(decoded.get()) : std::nullopt;
        }
        start = end + 1;
    }
    return std::nullopt;
}

AdminService::AdminService(Store& store, Publisher& publisher, VoteService& votes, Background background,
                           AdminOptions options)
    : store_(store),
      publisher_(publisher),
      votes_(votes),
      background_(std::move(background)),
      options_(options),
      dummy_hash_(hash_password(random_token()).value()) {}

void AdminService::login(const json& body, const std::string& address, Reply reply) {
    long long now = votes_.now();
    // The limit is checked before the body is read, so malformed bodies also count as attempts.
    if (!store_.note_login_attempt(address, now, options_.login_window_ms, options_.login_limit)) {
        long long wait = store_.login_blocked_for(address, now, options_.login_window_ms, options_.login_limit);
        HttpAnswer refused =
            json_answer(429, {{"error", "muitas tentativas de login; espere e tente de novo"}, {"retryAfterMs", wait}});
        // Retry-After is in whole seconds, rounded up: a wait of 1500 ms gives 2.
        refused.headers.emplace_back("retry-after", std::to_string((wait + 999) / 1000));
        return reply(std::move(refused));
    }
    const json& email = member(body, "email");
    const json& password = member(body, "password");
    if (!is_bounded_text(email) || !is_bounded_text(password)) return reply(error_answer(401, kLoginRefused));
    // The worker receives its own copies of the credentials and address and the moved reply. It
    // also captures this, so the service must outlive pending logins.
    background_(
        [this, email = email.get<std::string>(), password = password.get<std::string>(), address,
         reply = std::move(reply)] { answer_with(reply, [&] { return check_password(email, password, address); }); });
}

// Runs on a worker: Argon2id takes a noticeable moment on purpose. Only failed attempts count
// toward the limit, so the operator signing in again and again is never locked out.
HttpAnswer AdminService::check_password(const std::string& email, const std::string& password,
                                        const std::string& address) {
    auto stored = store_.admin_password_hash(email);
    // Unknown e-mails are verified against the dummy hash, so they take the same work and get the
    // same 401 as a wrong password.
    bool matches = verify_password(stored.value_or(dummy_hash_), password);
    if (!stored || !matches) return error_answer(401, kLoginRefused);
    store_.forget_login_attempts(address);
    std::string token = random_token();
    long long expires_at = votes_.now() + options_.token_ttl_ms;
    // Only the hash of the token is stored; the raw token reaches the client just once, in this
    // answer.
    store_.save_token(sha256_hex(token), email, expires_at);
    return json_answer(200, {{"token", token}, {"expiresAt", expires_at}});
}

namespace {

constexpr std::string_view kBearer = "Bearer ";

std::optional<std::string> bearer_token(const std::string& authorization) {
    // The prefix match is case-sensitive, the remainder is not trimmed, and "Bearer " alone gives
    // nothing.
    if (!authorization.starts_with(kBearer) || authorization.size() == kBearer.size()) return std::nullopt;
    return authorization.substr(kBearer.size());
}

}  // namespace

bool AdminService::authorized(const std::string& authorization) {
    auto token = bearer_token(authorization);
    return token && store_.token_valid(sha256_hex(*token), votes_.now());
}

HttpAnswer AdminService::logout(const std::string& authorization) {
    // Always answers 200, even when the header is malformed or the token is unknown.
    if (auto token = bearer_token(authorization)) store_.revoke_token(sha256_hex(*token));
    return json_answer(200, {{"signedOut", true}});
}

HttpAnswer AdminService::round_answer() {
    RoundView view = store_.current_round(votes_.now());
    // With no current round, "round" is null, while the remaining time and score are still given
    // at the top level.
    json round = view.round ? round_json(*view.round, view.remaining_ms) : json(nullptr);
    return json_answer(200, {{"round", round}, {"remainingMs", view.remaining_ms}, {"score", score_json(view.score)}});
}

HttpAnswer AdminService::after_change(const Result<Change>& result) {
    // A refused change is 409 with the store's message. On success the answer is the current
    // round, not the Change itself.
    if (!result) return error_answer(409, result.error());
    return round_answer();
}

HttpAnswer AdminService::session_action(const json& body, SessionVerb verb) {
    auto session = read_session_body(body);
    if (!session) return error_answer(400, session.error());
    // The time is read once, before apply_heard, so the store call sees a single time.
    long long now = votes_.now();
    return after_change(publisher_.apply_heard([&] { return (store_.*verb)(session.value(), now); }));
}

HttpAnswer AdminService::start(const json& body) { return session_action(body, &Store::start_round); }
HttpAnswer AdminService::retime(const json& body) { return session_action(body, &Store::retime_round); }
HttpAnswer AdminService::restart(const json& body) { return session_action(body, &Store::restart_round); }
HttpAnswer AdminService::continue_with_votes(const json& body) { return session_action(body, &Store::continue_round); }

HttpAnswer AdminService::loop(const json& body) {
    auto loop = read_loop(member(body, "loop"));
    if (!loop) return error_answer(400, loop.error());
    return after_change(publisher_.apply_heard([&] { return store_.set_loop(loop.value(), votes_.now()); }));
}

HttpAnswer AdminService::close() {
    return after_change(publisher_.apply_heard([&] { return store_.close_round(votes_.now()); }));
}

// A test payment with no money behind it, confirmed through the same path as a real one.
HttpAnswer AdminService::fake_vote() {
    RoundView view = store_.current_round(votes_.now());
    if (!view.live()) return error_answer(409, "nenhuma rodada aberta");
    // The side is picked at random among three, and the amount among whole reais from kMinReais to
    // 50, turned into cents.
    static const char* const sides[] = {"left", "right", "nulo"};
    NewPayment payment{random_id("p_"),
                       {},
                       view.round->id,
                       votes_.now(),
                       "Teste",
                       sides[random_between(0, 2)],
                       cents_for_reais(random_between(kMinReais, 50)),
                       std::nullopt,
                       true};
    payment.charge_id = "test_" + payment.id;
    store_.create_payment(payment);
    gateway::PaymentInfo info{payment.charge_id, "RECEIVED", payment.amount_cents, payment.id};
    auto outcome = votes_.confirm(gateway::WebhookEvent{"test:" + payment.id, "PAYMENT_RECEIVED", info});
    // The round can close between the check above and the confirmation, so an unconfirmed outcome
    // gets the same 409.
    if (outcome.action != gateway::WebhookAction::confirm) return error_answer(409, "nenhuma rodada aberta");
    return json_answer(200,
                       {{"id", payment.id}, {"voxa", payment.voxa}, {"votes", votes_for_cents(payment.amount_cents)}});
}

HttpAnswer AdminService::rounds() {
    json list = json::array();
    // At most 200 rounds are listed.
    for (const auto& [round, remaining] : store_.list_rounds(votes_.now(), 200)) {
        list.push_back(round_json(round, remaining));
    }
    return json_answer(200, {{"rounds", list}});
}

HttpAnswer AdminService::refund(const json& body) {
    const json& id = member(body, "id");
    // The id must be a string of 1 to 64 characters; its content is left to request_refund.
    if (!id.is_string() || id.get<std::string>().empty() || id.get<std::string>().size() > 64) {
        return error_answer(400, "id do pagamento esperado");
    }
    auto requested = votes_.request_refund(id.get<std::string>());
    if (!requested) return error_answer(409, requested.error());
    return json_answer(200, {{"id", id}, {"status", "refund-pending"}});
}

HttpAnswer AdminService::payments(const std::string& query) {
    std::string id = query_value(query, "roundId").value_or("");
    // A missing or empty roundId lists payments from all rounds, up to 1000. A malformed one is
    // refused before reaching the store.
    if (!id.empty() && !is_round_id(id)) return error_answer(400, "roundId inválido");
    auto round_id = id.empty() ? std::nullopt : std::optional<std::string>(id);
    json list = json::array();
    for (const PaymentRow& payment : store_.list_payments(round_id, 1000)) list.push_back(payment_json(payment));
    return json_answer(200, {{"payments", list}});
}

}  // namespace voxa_plena::server

namespace voxa_plena::server {

HttpAnswer AdminService::activity() {
    Activity done = votes_.activity();
    return json_answer(
        200,
        {{"webhooks", done.webhooks}, {"pendingChecks", done.pending_checks}, {"refundPasses", done.refund_passes}});
}

}  // namespace voxa_plena::server
