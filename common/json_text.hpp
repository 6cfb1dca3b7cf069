#pragma once
// JSON text as the host sends it: compact, with invalid UTF-8 replaced rather than thrown on.
#include <string>

#include <nlohmann/json.hpp>

namespace voxa_plena {

inline std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace voxa_plena
