#pragma once
// Names table rows after their `name` field, as GoogleTest allows.
#include <cctype>
#include <string>

namespace voxa_plena::server {

inline auto row_name = [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
};

}  // namespace voxa_plena::server
