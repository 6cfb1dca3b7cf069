/*
 * Declares the test support types: TempDir owns a unique folder for the lifetime of the object and
 * removes it with everything in it; FakeApp stands in for the application with a fixed data path,
 * a set of known window labels, one optional error per operation and a log of calls. Tests flip
 * the error members between calls to make the next operation fail.
 */
#pragma once
// An application handle over a temporary data directory that records what it is asked.
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_handle.hpp"

namespace voxa_plena::test_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class FakeApp : public AppHandle {
public:
    // The data directory is stored only; nothing is created on disk.
    explicit FakeApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

    Result<std::filesystem::path> app_data_dir() override;
    Status emit(std::string_view event, const nlohmann::json& payload) override;
    // Answers from the windows set and, unlike the other operations, is not logged.
    bool has_window(std::string_view label) override { return windows.count(std::string(label)) > 0; }
    Status show_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status set_window_size(std::string_view label, int width, int height) override;

    // Returns the configured path even while data_dir_error is set.
    std::filesystem::path data_dir() const { return data_dir_; }

    // When set, app_data_dir fails with this text instead of answering the path.
    std::optional<std::string> data_dir_error;
    // When set, emit still logs its call and then fails with this text; the other error members
    // work the same for their operations.
    std::optional<std::string> emit_error;
    std::optional<std::string> show_error;
    std::optional<std::string> focus_error;
    // Starts with "main" and "panel"; tests add or remove labels to change what has_window
    // answers.
    std::set<std::string> windows{"main", "panel"};
    std::optional<std::string> size_error;
    // "event payload-json", "show label" / "focus label" and "size label WxH", in call order.
    std::vector<std::string> calls;

private:
    // Fixed at construction.
    std::filesystem::path data_dir_;
};

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

}  // namespace voxa_plena::test_support
