#pragma once
// The simulator's command line.
#include <string>
#include <vector>

#include "behaviour.hpp"
#include "command_line.hpp"
#include "result.hpp"

namespace voxa_plena::sim {

struct Options {
    unsigned short port = 0;  // 0: the system picks one, printed at start
    std::string api_key;
    std::string webhook_url;  // empty: no webhooks
    std::string webhook_token;
    Behaviour behaviour;
};

// The key and the token may also come from VOXA_PIX_SIM_API_KEY and VOXA_PIX_SIM_WEBHOOK_TOKEN,
// which keeps them out of the process list; a flag wins over the environment.
command_line::Reading<Options> read_options(const std::vector<std::string>& args, const char* env_api_key,
                                            const char* env_webhook_token);
// The same where only options will do: help, version and refusals are errors carrying their text.
Result<Options> parse_options(const std::vector<std::string>& args, const char* env_api_key,
                              const char* env_webhook_token);

}  // namespace voxa_plena::sim
