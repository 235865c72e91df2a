#pragma once
// Failures are values: a Result holds either the value or one sentence for the user.

#include <string>
#include <utility>
#include <variant>

namespace korvo {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Passes a failed step's error up as the failure of its caller, whatever the caller's value:
// `if (!decoded) return pass_up(decoded);`.
template <class T>
[[nodiscard]] Error pass_up(const Result<T>& failed) {
    return failed.error();
}

// For operations that succeed with nothing to say.
struct Done {
    bool operator==(const Done&) const = default;
};

}  // namespace korvo
