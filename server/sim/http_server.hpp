#pragma once
// The simulator's HTTP/1.1 listener on 127.0.0.1; the only place that knows Boost.Beast.
#include <functional>

#include "api.hpp"
#include "result.hpp"

namespace voxa_plena::sim {

// Serves until SIGINT or SIGTERM; `listening` hears the bound port once accepting has begun.
Status serve(SimApi& api, unsigned short port, const std::function<void(unsigned short)>& listening);

}  // namespace voxa_plena::sim
