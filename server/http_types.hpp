#pragma once
// Requests and answers as the routes see them, free of the HTTP library's types.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace voxa_plena::server {

struct HttpRequest {
    std::string method;
    std::string path;   // decoded target without the query
    std::string query;  // raw, after "?"
    std::string body;
    std::string authorization;
    std::string webhook_token;
    std::string accept_encoding;
    std::string remote_address;
};

struct HttpAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using Reply = std::function<void(HttpAnswer)>;

HttpAnswer json_answer(int status, const nlohmann::json& body);
HttpAnswer error_answer(int status, const std::string& message);

}  // namespace voxa_plena::server

namespace voxa_plena::server {

// The answer to a request whose work threw: 503 with Retry-After while the database is out of
// reach, 500 otherwise. The failure is logged either way.
HttpAnswer failure_answer(const std::exception& failure);

// Answers with what `make` builds, or failure_answer when it threw.
void answer_with(const Reply& reply, const std::function<HttpAnswer()>& make);

}  // namespace voxa_plena::server
