#pragma once
// The viewer's address behind a reverse proxy. X-Forwarded-For is anyone's to write, so it is read
// only when the connection comes from a proxy the operator named, and then from the right: the
// first hop that is not one of those proxies is the client.
#include <string>
#include <string_view>
#include <vector>

#include "gateway/result.hpp"

namespace voxa_plena::server {

// A comma-separated list of IP addresses, each in its canonical form.
Result<std::vector<std::string>> parse_trusted_proxies(std::string_view list);

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted);

}  // namespace voxa_plena::server
