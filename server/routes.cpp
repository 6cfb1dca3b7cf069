/*
 * Sends each request to its answer. Pages kept in memory and an unchanged round are answered at
 * once, pages and the webhook run on the calling thread, and everything else is handed to
 * store_work_. dispatch looks up the method-and-path table filled in the constructor, refuses
 * admin routes without authorization, parses POST bodies and calls the handler. handle_other
 * covers vote status by id, the webhook, 405 for a known path under another method, remaining
 * pages, and 404. Every reply passes through a wrapper that lets only the first answer out.
 */
#include "routes.hpp"

#include <atomic>

namespace voxa_plena::server {
namespace {

using nlohmann::json;

// The trailing slash is part of the prefix, so the id is whatever follows it. Plain "/api/votes"
// matches the POST route instead.
constexpr std::string_view kVotePrefix = "/api/votes/";

// An empty body reads as an empty object: "close" sends none.
std::optional<json> read_body(const std::string& body) {
    // With exceptions off, invalid JSON yields a discarded value rather than a throw, and dispatch
    // turns it into a 400. Any valid JSON passes here, arrays included; the readers check the
    // shape.
    if (body.empty()) return json::object();
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool is_interface_path(std::string_view path) {
    // The exact "/api" test keeps that path from being looked up as a page, along with everything
    // under "/api/".
    return path.starts_with("/api/") || path == "/api" || path.starts_with("/admin/");
}

}  // namespace

Router::Router(VoteService& votes, AdminService& admin, const StaticContent& content, WebhookRoute webhook,
               Background store_work)
    : votes_(votes),
      admin_(admin),
      content_(content),
      webhook_(std::move(webhook)),
      store_work_(std::move(store_work)) {
    add("GET", "/api/round", [this](auto&, auto&, Reply r) { answer_with(r, [&] { return votes_.round_answer(); }); });
    // Checkout and login take the Reply themselves and answer through it. The other routes hand
    // answer_with a call that produces an HttpAnswer.
    add("POST", "/api/votes", [this](auto&, const json& body, Reply r) { votes_.checkout(body, std::move(r)); });
    add("POST", "/admin/login", [this](const HttpRequest& request, const json& body, Reply r) {
        admin_.login(body, request.remote_address, std::move(r));
    });
    // These routes are registered with admin set to true, so refuse checks the authorization
    // before any of them runs. /admin/login is registered without it, because it is how an
    // operator gets in.
    add_admin_routes(admin);
}

void Router::add_admin_routes(AdminService& admin) {
    using Action = HttpAnswer (AdminService::*)(const json&);
    // Each entry pairs a path with a member function that takes the body. The pointer is copied
    // into the lambda as verb because this table dies when the function returns, while the handler
    // lives on in routes_.
    const std::pair<const char*, Action> session_routes[] = {
        {"/admin/round", &AdminService::start},
        {"/admin/round/duration", &AdminService::retime},
        {"/admin/round/restart", &AdminService::restart},
        {"/admin/round/continue", &AdminService::continue_with_votes},
        {"/admin/round/loop", &AdminService::loop}};
    for (const auto& [path, action] : session_routes) {
        add(
            "POST", path,
            [&admin, verb = action](auto&, const json& body, Reply r) {
                answer_with(r, [&] { return (admin.*verb)(body); });
            },
            true);
    }
    using Query = HttpAnswer (AdminService::*)();
    // These actions use neither the body nor the request, only the method and path chosen here.
    const std::tuple<const char*, const char*, Query> plain_routes[] = {
        {"GET", "/admin/round", &AdminService::round_answer},
        {"POST", "/admin/round/fake-vote", &AdminService::fake_vote},
        {"POST", "/admin/round/close", &AdminService::close},
        {"GET", "/admin/rounds", &AdminService::rounds},
        {"GET", "/admin/activity", &AdminService::activity}};
    for (const auto& [method, path, query] : plain_routes) {
        add(
            method, path,
            [&admin, get = query](auto&, auto&, Reply r) { answer_with(r, [&] { return (admin.*get)(); }); }, true);
    }
    add(
        "POST", "/admin/logout",
        [&admin](const HttpRequest& request, auto&, Reply r) {
            // Logout receives the raw authorization header, the same value refuse has just
            // accepted.
            answer_with(r, [&] { return admin.logout(request.authorization); });
        },
        true);
    add(
        "POST", "/admin/payments/refund",
        [&admin](auto&, const json& body, Reply r) { answer_with(r, [&] { return admin.refund(body); }); }, true);
    add(
        "GET", "/admin/payments",
        [&admin](const HttpRequest& request, auto&, Reply r) {
            // The payments listing gets the query string, not a body.
            answer_with(r, [&] { return admin.payments(request.query); });
        },
        true);
}

void Router::add(const std::string& method, const std::string& path, Handler handler, bool admin) {
    // Assignment rather than insert: registering the same method and path twice keeps the later
    // handler.
    routes_[{method, path}] = Route{std::move(handler), admin};
}

// nullopt lets the request through, always for public routes and for admin routes when authorized
// accepts the header. A throw from authorized is turned into failure_answer here rather than
// escaping.
std::optional<HttpAnswer> Router::refuse(const Route& route, const HttpRequest& request) {
    if (!route.admin) return std::nullopt;
    try {
        if (admin_.authorized(request.authorization)) return std::nullopt;
        return error_answer(401, "sessão expirada; entre de novo");
    } catch (const std::exception& failure) {
        return failure_answer(failure);
    }
}

bool Router::is_event_stream(const HttpRequest& request) {
    // Only GET counts; HEAD on the same path does not.
    return request.method == "GET" && request.path == "/api/events";
}

// Pages and the webhook (queued for the grouped commit) need no store; everything else may
// wait on the database, so it runs on the store workers and the answer finds its way back.
bool Router::answers_from_memory(const HttpRequest& request) const {
    if (request.method == "POST" && request.path == webhook_.path) return true;
    // Every path outside /api and /admin, pages and the webhook alike, runs inline on the calling
    // thread.
    return !is_interface_path(request.path);
}

const HttpAnswer* Router::kept_answer(const HttpRequest& request) const {
    bool is_get = request.method == "GET" || request.method == "HEAD";
    // Only GET and HEAD outside the interface paths are looked up. accepts_brotli reads the
    // request's Accept-Encoding, so the variant chosen can differ from one request to the next.
    if (!is_get || is_interface_path(request.path)) return nullptr;
    return content_.find(request.path, accepts_brotli(request.accept_encoding));
}

// Nothing a handler throws may reach the network loop: the request is answered instead, once.
void Router::handle(const HttpRequest& request, Reply reply) {
    // Pages, and the round as every viewer polls it while nothing changed since it was read,
    // come from memory and are answered at once.
    if (const HttpAnswer* page = kept_answer(request)) return reply(*page);
    // round_answer_from_memory gives nullopt when it cannot answer from memory, and the request
    // then falls through to the usual path on a store worker. A throw is answered directly because
    // the once-wrapper does not exist yet.
    if ((request.method == "GET" || request.method == "HEAD") && request.path == "/api/round") {
        std::optional<HttpAnswer> round;
        try {
            round = votes_.round_answer_from_memory();
        } catch (const std::exception& failure) {
            return reply(failure_answer(failure));
        }
        if (round) return reply(std::move(*round));
    }
    // The flag is shared because copies of once end up in the store_work_ task and in any handler
    // that keeps the Reply. exchange makes every answer after the first a no-op, for example a
    // failure thrown after the handler has already replied.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply once = [answered, reply = std::move(reply)](HttpAnswer answer) {
        if (!answered->exchange(true)) reply(std::move(answer));
    };
    auto run = [this](const HttpRequest& taken, const Reply& answer) {
        try {
            dispatch(taken, answer);
        } catch (const std::exception& failure) {
            answer(failure_answer(failure));
        }
    };
    // The request is captured by value in the background task, since the caller's reference need
    // not outlive this call.
    if (answers_from_memory(request)) return run(request, once);
    store_work_([run, request, once] { run(request, once); });
}

void Router::dispatch(const HttpRequest& request, const Reply& reply) {
    // HEAD is GET without the body (the server leaves it out when sending).
    auto route = routes_.find({request.method == "HEAD" ? "GET" : request.method, request.path});
    if (route == routes_.end()) return handle_other(request, reply);
    if (auto refusal = refuse(route->second, request)) return reply(std::move(*refusal));
    // Only POST bodies are parsed; other methods get an empty object, so a body sent with a GET is
    // ignored.
    auto body = request.method == "POST" ? read_body(request.body) : json::object();
    // Authorization is checked before the body is parsed, so an unauthorized caller gets 401
    // whatever it sent.
    if (!body) return reply(error_answer(400, "corpo esperado objeto JSON"));
    route->second.handler(request, *body, reply);
}

// Payment status by id, the webhook, the pages, and what is left: 405 or 404.
void Router::handle_other(const HttpRequest& request, const Reply& reply) {
    bool is_get = request.method == "GET" || request.method == "HEAD";
    if (is_get && request.path.starts_with(kVotePrefix)) {
        // For example, GET /api/votes/abc asks vote_status for "abc". An empty id after the slash
        // still reaches vote_status.
        std::string id = request.path.substr(kVotePrefix.size());
        return answer_with(reply, [&] { return votes_.vote_status(id); });
    }
    if (request.method == "POST" && request.path == webhook_.path) {
        // The request's token and the configured one both go to the service, along with the
        // unparsed body. The service compares them and answers.
        return votes_.webhook(request.webhook_token, webhook_.token, request.body, reply);
    }
    // A linear scan over every route: a path known under another method gets 405 instead of 404,
    // such as DELETE /api/round.
    for (const auto& [key, route] : routes_) {
        if (key.second == request.path) return reply(error_answer(405, "método não permitido"));
    }
    if (is_get && !is_interface_path(request.path)) {
        // A GET outside the interface paths that content_.find did not return gets one more lookup
        // through content_.answer before falling to 404.
        if (auto page = content_.answer(request.path, accepts_brotli(request.accept_encoding))) return reply(*page);
    }
    reply(error_answer(404, "página não encontrada"));
}

}  // namespace voxa_plena::server
