#include "http_types.hpp"

#include <cstdio>

namespace voxa_plena::server {

HttpAnswer json_answer(int status, const nlohmann::json& body) {
    return HttpAnswer{
        status,
        "application/json",
        std::make_shared<const std::string>(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
        {{"cache-control", "no-store"}}};
}

HttpAnswer error_answer(int status, const std::string& message) { return json_answer(status, {{"error", message}}); }

void answer_with(const Reply& reply, const std::function<HttpAnswer()>& make) {
    HttpAnswer answer;
    try {
        answer = make();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "voxa-server: %s\n", failure.what());
        answer = error_answer(500, "erro interno; tente de novo em instantes");
    }
    reply(std::move(answer));
}

}  // namespace voxa_plena::server
