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

// [[nodiscard]] on the class: a call whose failure is dropped unread is a warning.
template <class T>
class [[nodiscard]] Result {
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

    // The value or the error moved out, for a caller done with the Result.
    [[nodiscard]] T release_value() { return std::get<0>(std::move(state_)); }
    [[nodiscard]] Error release_error() { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// Passes a failed step's error up as the failure of its caller, whatever the caller's value:
// `if (!decoded) return pass_up(decoded);`. Coroutines use it; other code uses TRY.
template <class T>
[[nodiscard]] Error pass_up(const Result<T>& failed) {
    return failed.error();
}

// For operations that succeed with nothing to say.
struct Done {
    bool operator==(const Done&) const = default;
};

}  // namespace korvo

// `T value = TRY(step());`: the step's value, or its error returned at once as the failure of the
// function TRY stands in. A GNU statement expression (g++ and clang; __extension__ keeps
// -Wpedantic quiet). Never inside a coroutine: its `return` would have to be `co_return` there, and
// g++ 12 has known faults with statement expressions in coroutine bodies, so coroutines keep
// `if (!x) { co_return pass_up(x); }`.
#define TRY(expression)                               \
    __extension__({                                   \
        auto korvo_try_result_ = (expression);        \
        if (!korvo_try_result_) [[unlikely]] {        \
            return korvo_try_result_.release_error(); \
        }                                             \
        korvo_try_result_.release_value();            \
    })
