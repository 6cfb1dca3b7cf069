/*
 * Implements the test support types: a temporary directory that lives for one test, a fake
 * application handle that logs each call and fails on request, and two whole-file text helpers.
 * FakeApp operations append to calls first and then check their error switch, so a failing call is
 * still logged.
 */
#include "fake_app.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace voxa_plena::test_support {

TempDir::TempDir() {
    // The six X characters are the placeholder mkdtemp replaces to make the name unique.
    std::string pattern = (std::filesystem::temp_directory_path() / "voxa-test-XXXXXX").string();
    // mkdtemp rewrites the pattern in place and creates the folder with owner-only access; failure
    // throws so no test runs without its folder.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are restored first so remove_all can enter a folder a test made
    // unreadable; errors are ignored because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

Result<std::filesystem::path> FakeApp::app_data_dir() {
    // When a test sets data_dir_error the lookup fails with exactly that text; otherwise the path
    // is returned as given, not created.
    if (data_dir_error) return fail(*data_dir_error);
    return data_dir_;
}

Status FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
    // The log entry is "event payload" with the payload dumped as compact JSON.
    calls.push_back(std::string(event) + " " + payload.dump());
    if (emit_error) return fail(*emit_error);
    return Done{};
}

Status FakeApp::show_window(std::string_view label) {
    calls.push_back("show " + std::string(label));
    if (show_error) return fail(*show_error);
    return Done{};
}

Status FakeApp::focus_window(std::string_view label) {
    calls.push_back("focus " + std::string(label));
    if (focus_error) return fail(*focus_error);
    return Done{};
}

Status FakeApp::set_window_size(std::string_view label, int width, int height) {
    calls.push_back("size " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
    if (size_error) return fail(*size_error);
    return Done{};
}

std::string read_text(const std::filesystem::path& file) {
    // Binary mode keeps bytes as they are, with no line ending translation.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream truncates any existing file and writes the text raw; failures to open
    // are silent.
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace voxa_plena::test_support
