#include "app_config.hpp"

namespace voxa_plena::app_config {

std::string content_security_policy() {
    const std::string asset = std::string(asset_scheme) + ": " + std::string(asset_origin);
    const std::string ipc = std::string(ipc_scheme) + ": " + std::string(ipc_origin);
    // connect-src also lets the audio engine fetch imported sounds from the asset origin;
    // img-src takes https: for the gift pictures of the room's catalogue, which live on the platform's servers.
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' " + asset +
           " data: https:; media-src 'self' " + asset + "; connect-src " + ipc + " " + asset;
}

std::string content_url(std::string_view page) { return std::string(content_origin) + std::string(page); }

}  // namespace voxa_plena::app_config
