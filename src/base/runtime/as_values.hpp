#pragma once
// The completion token of every coroutine here: an operation's error comes back as a value in a
// tuple (`auto [error, n] = co_await ...`) instead of as an exception.
//
// What g++ 12 needs of the coroutines here, in one place. No co_await inside a braced initialiser
// (`Record{Part(co_await x), ...}`): g++ 12.2 frees the other temporaries of the initialiser while
// the record still uses them (AddressSanitizer reports a use after free at -O0 and -O2); await into
// a named value first. Coroutine lambdas that capture are miscompiled as well, so coroutines are
// free functions taking their parameters by value. Temporaries elsewhere in a co_await expression
// (arguments built in the call, operations joined by || and &&) are handled correctly and need no
// names of their own.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo {

inline constexpr auto as_values = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace korvo
