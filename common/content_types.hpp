#pragma once
#include <string_view>

namespace voxa_plena {

// MIME type served for a file of the web bundle or the data directory, by extension.
std::string_view mime_for(std::string_view path);

}  // namespace voxa_plena
