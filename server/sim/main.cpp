// voxa-pix-sim: a local stand-in for the Asaas Pix subset the vote server uses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api.hpp"
#include "http_server.hpp"
#include "options.hpp"

int main(int argc, char** argv) {
    using namespace voxa_plena::sim;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = parse_options(args, std::getenv("VOXA_PIX_SIM_API_KEY"), std::getenv("VOXA_PIX_SIM_WEBHOOK_TOKEN"));
    if (!options) {
        std::fprintf(stderr, "voxa-pix-sim: %s\n%s", options.error().c_str(), kUsage);
        return 2;
    }
    SimApi api(options.value());
    auto served = serve(api, options.value().port, [](unsigned short port) {
        std::printf("voxa-pix-sim ouvindo em http://127.0.0.1:%u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
    });
    if (!served) {
        std::fprintf(stderr, "voxa-pix-sim: %s\n", served.error().c_str());
        return 1;
    }
    return 0;
}
