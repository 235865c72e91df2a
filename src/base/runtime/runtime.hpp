#pragma once
// The process's asynchronous runtime: one io_context run by a small pool of threads. Every task of
// a scan, start_scan and export_csv run here; the window's thread never does.

#include <memory>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "base/runtime/constants.hpp"

namespace korvo {

struct Runtime {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> threads;

    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();  // stops the context and joins the threads
};

std::unique_ptr<Runtime> start_runtime(unsigned threads = runtime::threads);

// The executor to spawn one task on: a strand of the pool, so that the task's handlers never run
// at the same time, which awaiting two operations at once (`||`, a socket's deadline) needs.
inline asio::strand<asio::io_context::executor_type> task_strand(Runtime& runtime) {
    return asio::make_strand(runtime.context);
}

// The io_context's own executor beneath executor (itself, or the inner executor of a strand on it),
// or nullopt when executor runs on something else.
std::optional<asio::io_context::executor_type> pool_executor(const asio::any_io_executor& executor);

// Whether handlers of executor run serialised. The pool runs handlers on several threads, and an
// operation that cancels another from its own completion handler is safe only on a strand.
inline bool runs_on_strand(const asio::any_io_executor& executor) {
    // Compared by type: target<T>() of Asio 1.22 casts without checking.
    const std::type_info& type = executor.target_type();
    return type == typeid(asio::strand<asio::io_context::executor_type>) ||
           type == typeid(asio::strand<asio::any_io_executor>);
}

}  // namespace korvo
