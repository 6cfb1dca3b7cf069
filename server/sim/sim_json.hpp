#pragma once
// JSON answers in the shape Asaas uses, errors included.
#include <string>

#include <nlohmann/json.hpp>

#include "api.hpp"

namespace voxa_plena::sim {

inline SimResponse json_response(int status, const nlohmann::json& body) { return SimResponse{status, body.dump()}; }

inline SimResponse asaas_error(int status, const std::string& code, const std::string& description) {
    return json_response(status, {{"errors", {{{"code", code}, {"description", description}}}}});
}

// A body that is not JSON reads as a discarded value, which every handler refuses as not an object.
inline nlohmann::json parsed_body(const std::string& body) { return nlohmann::json::parse(body, nullptr, false); }

}  // namespace voxa_plena::sim
