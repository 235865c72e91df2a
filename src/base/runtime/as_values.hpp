#pragma once
// The completion token of every coroutine here: an operation's error comes back as a value in a
// tuple (`auto [error, n] = co_await ...`) instead of as an exception.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo {

inline constexpr auto as_values = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace korvo
