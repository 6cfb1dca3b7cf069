/*
 * Builds the JSON answers that routes hand back, and turns a thrown std::exception into a 503 or
 * 500 answer. answer_with runs a route's work and passes the reply either the built answer or,
 * when the work threw a std::exception, the failure's answer.
 */
#include "http_types.hpp"

#include <cstdio>

#include "outage.hpp"

namespace voxa_plena::server {

HttpAnswer json_answer(int status, const nlohmann::json& body) {
    return HttpAnswer{
        status,
        "application/json",
        std::make_shared<const std::string>(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
        {{"cache-control", "no-store"}}};
}

HttpAnswer error_answer(int status, const std::string& message) { return json_answer(status, {{"error", message}}); }

HttpAnswer failure_answer(const std::exception& failure) {
    if (is_outage(failure)) {
        // note_database_down logs only the first failure of an outage, so a burst of 503s writes
        // one line.
        note_database_down(failure.what());
        HttpAnswer answer = error_answer(503, "banco de dados fora do ar; tente de novo em instantes");
        answer.headers.emplace_back("retry-after", "5");
        return answer;
    }
    std::fprintf(stderr, "voxa-server: %s\n", failure.what());
    return error_answer(500, "erro interno; tente de novo em instantes");
}

void answer_with(const Reply& reply, const std::function<HttpAnswer()>& make) {
    HttpAnswer answer;
    try {
        answer = make();
    } catch (const std::exception& failure) {
        answer = failure_answer(failure);
    }
    reply(std::move(answer));
}

}  // namespace voxa_plena::server
