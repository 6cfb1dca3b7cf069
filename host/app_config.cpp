#include "app_config.hpp"

namespace voxa_plena::app_config {

std::string content_security_policy() {
    const std::string asset = std::string(asset_scheme) + ": " + std::string(asset_origin);
    const std::string ipc = std::string(ipc_scheme) + ": " + std::string(ipc_origin);
    // connect-src also lets the audio engine fetch imported sounds from the asset origin.
    // img-src names the platform's picture hosts, where the room catalogue's gift pictures live.
    // Frames, base and form targets do not fall back to default-src: a same-origin frame
    // could otherwise reach the commands.
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' " + asset +
           " data: " + std::string(catalog_picture_hosts) + "; media-src 'self' " + asset + "; connect-src " + ipc +
           " " + asset + "; frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'";
}

std::string content_url(std::string_view page) { return std::string(content_origin) + std::string(page); }

}  // namespace voxa_plena::app_config
