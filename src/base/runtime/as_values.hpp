#pragma once
// The completion token of every coroutine here: an operation's error comes back as a value in a
// tuple (`auto [error, n] = co_await ...`) instead of as an exception.
//
// Why some coroutines here make an operation a named value before awaiting it: g++ 12.2 miscompiles
// some co_await expressions that build temporaries with destructors. Seen here: a co_await inside a
// braced initialiser (`Record{Part(co_await x), ...}`) frees the initialiser's other temporaries
// while the record still uses them (AddressSanitizer, at -O0 and -O2); and the sweep's
// `if (co_await wait_for_stop(shared->session->stop_signal(), ...))`, written inline, read a wrong
// `shared` and crashed every sweep, where the same call made first into a named value works.
// Coroutine lambdas that capture are miscompiled as well, so coroutines are free functions taking
// their parameters by value.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo {

inline constexpr auto as_values = asio::experimental::as_tuple(asio::use_awaitable);

// An Asio object (a timer, a channel) whose operations complete as with as_values when given no
// token: `auto [error] = co_await timer.async_wait();`.
template <class IoObject>
using Awaited = asio::experimental::as_tuple_t<asio::use_awaitable_t<>>::as_default_on_t<IoObject>;

}  // namespace korvo
