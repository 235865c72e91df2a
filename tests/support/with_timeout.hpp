#pragma once
// A limit for an operation under test: the operation races a timer with `||`, and the loser is
// cancelled. A pending socket, timer or channel operation of the loser is aborted, so a coroutine
// that owns a socket returns (and closes it) instead of waiting on; tests use it to abandon a call.

#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/runtime/as_values.hpp"
#include "base/runtime/runtime.hpp"

namespace korvo::testing {

namespace detail {

// The operation's result as an optional: `||` would flatten a std::variant result into its own.
template <class T>
asio::awaitable<std::optional<T>> finish(asio::awaitable<T> operation) {
    co_return std::optional<T>(co_await std::move(operation));
}

template <class T>
asio::awaitable<std::optional<T>> race_timer(asio::awaitable<T> operation, Duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (finish(std::move(operation)) || timer.async_wait(as_values));
    if (outcome.index() == 0) {
        co_return std::move(std::get<0>(outcome));
    }
    co_return std::nullopt;
}

}  // namespace detail

// Runs operation until it completes or limit has passed; nullopt when the time ran out. Either way
// the operation has ended when this returns: the loser of the race is cancelled and waited for.
// The operation should report failures as values: one that throws counts as not finished.
template <class T>
asio::awaitable<std::optional<T>> with_timeout(asio::awaitable<T> operation, Duration limit) {
    auto executor = co_await asio::this_coro::executor;
    if (runs_on_strand(executor)) {
        co_return co_await detail::race_timer(std::move(operation), limit);
    }
    co_return co_await asio::co_spawn(asio::make_strand(executor), detail::race_timer(std::move(operation), limit),
                                      asio::use_awaitable);
}

}  // namespace korvo::testing
