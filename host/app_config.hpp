#pragma once
// The fixed configuration of the application: identity, windows, origins and the
// content-security policy.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace voxa_plena::app_config {

inline constexpr std::string_view product_name = "Voxa Plena";
inline constexpr std::string_view version = "0.1.0";
// Also names the per-user data directory, so it must never change between releases.
inline constexpr std::string_view identifier = "br.com.voxaplena.voxa-plena";

inline constexpr std::string_view content_scheme = "voxa";
inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view content_origin = "voxa://localhost";
inline constexpr std::string_view asset_origin = "asset://localhost";
// The platform's picture servers, which the gift list of a room points at: its regional copies, and the
// image service some rooms' gift pictures come from.
inline constexpr std::string_view catalog_picture_hosts =
    "https://*.tiktokcdn.com https://*.tiktokcdn-us.com https://*.tiktokcdn-eu.com https://*.ibyteimg.com";
inline constexpr std::string_view ipc_origin = "ipc://localhost";

struct Size {
    int width;
    int height;
};

struct WindowSpec {
    std::string_view label;
    std::string_view page;  // path in the content table
    std::string_view title;
    Size size;
    std::optional<Size> min_size;
    bool resizable;
    bool decorated;
    bool visible;
};

inline constexpr std::array<WindowSpec, 2> windows{{
    {"main", "/desktop.html", "Voxa Plena", {430, 764}, std::nullopt, false, false, true},
    {"panel", "/panel.html", "Voxa Plena — Painel", {1040, 780}, Size{720, 520}, true, true, false},
}};

// Sent with every HTML page the host serves.
std::string content_security_policy();

// The address of a page of the content table.
std::string content_url(std::string_view page);

}  // namespace voxa_plena::app_config
