#pragma once
// Which request goes where: the public interface, administration, the gateway's webhook and the pages.
#include <functional>
#include <map>
#include <string>

#include "admin_service.hpp"
#include "static_content.hpp"
#include "vote_service.hpp"

namespace voxa_plena::server {

struct WebhookRoute {
    std::string path;
    std::string token;  // never logged or answered
};

class Router {
public:
    // `store_work` runs every request that reads or writes the store, away from the network threads.
    Router(VoteService& votes, AdminService& admin, const StaticContent& content, WebhookRoute webhook,
           Background store_work);

    void handle(const HttpRequest& request, Reply reply);
    // A page as kept in memory, for the network thread to send as it is; null for anything else.
    const HttpAnswer* kept_answer(const HttpRequest& request) const;
    static bool is_event_stream(const HttpRequest& request);

private:
    using Handler = std::function<void(const HttpRequest&, const nlohmann::json& body, Reply)>;
    struct Route {
        Handler handler;
        bool admin = false;
    };
    void add(const std::string& method, const std::string& path, Handler handler, bool admin = false);
    void add_admin_routes(AdminService& admin);
    std::optional<HttpAnswer> refuse(const Route& route, const HttpRequest& request);
    bool answers_from_memory(const HttpRequest& request) const;
    void dispatch(const HttpRequest& request, const Reply& reply);
    void handle_other(const HttpRequest& request, const Reply& reply);

    std::map<std::pair<std::string, std::string>, Route> routes_;
    VoteService& votes_;
    AdminService& admin_;
    const StaticContent& content_;
    WebhookRoute webhook_;
    Background store_work_;
};

}  // namespace voxa_plena::server
