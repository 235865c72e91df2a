#pragma once
// Runs one task as the product does, on a strand of a multi-threaded runtime, and waits for its
// result for a bounded time, so that a hung task fails its test instead of hanging it.

#include <future>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "base/common/constants.hpp"
#include "base/runtime/runtime.hpp"

namespace korvo::testing {

// The task's result, or nullopt when limit passed first (the task is then stopped with its runtime).
template <class T>
std::optional<T> run_task(asio::awaitable<T> task, Duration limit = 20s) {
    const auto runtime = start_runtime(2);
    auto result = asio::co_spawn(task_strand(*runtime), std::move(task), asio::use_future);
    if (result.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

}  // namespace korvo::testing
