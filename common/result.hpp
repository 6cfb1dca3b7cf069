#pragma once
// A value or the Portuguese error text that ends a command.
#include <string>
#include <utility>
#include <variant>

namespace voxa_plena {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// Stands in for "no value" where a command answers null.
struct Done {};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_).message; }

private:
    std::variant<T, Error> state_;
};

using Status = Result<Done>;

}  // namespace voxa_plena
