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
    // `getenv` gives null when a variable is unset. `read_options` uses these values only as
    // fallbacks when the flags are absent.
    auto read = read_options(args, std::getenv("VOXA_PIX_SIM_API_KEY"), std::getenv("VOXA_PIX_SIM_WEBHOOK_TOKEN"));
    if (auto* ending = std::get_if<voxa_plena::command_line::Ending>(&read)) {
        // An ending with exit code 0 carries text meant for stdout. The process exits 1 if writing
        // it fails.
        if (ending->exit_code == 0) return std::fputs(ending->text.c_str(), stdout) < 0 ? 1 : 0;
        std::fprintf(stderr, "voxa-pix-sim: %s\nveja voxa-pix-sim --help\n", ending->text.c_str());
        return ending->exit_code;
    }
    const Options options = std::get<Options>(std::move(read));
    SimApi api(options);
    // Blocks until the server stops. The output is flushed so a process reading this pipe learns
    // the bound port straight away, which matters when port 0 was asked for.
    auto served = serve(api, options.port, [](unsigned short port) {
        std::printf("voxa-pix-sim ouvindo em http://127.0.0.1:%u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
    });
    if (!served) {
        std::fprintf(stderr, "voxa-pix-sim: %s\n", served.error().c_str());
        return 1;
    }
    return 0;
}
