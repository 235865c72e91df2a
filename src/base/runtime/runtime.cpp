/*
 * Runs one io_context on a pool of threads, shuts it down again, and finds that context's executor
 * beneath any strands wrapped around it.
 */
#include "base/runtime/runtime.hpp"

namespace korvo {

Runtime::~Runtime() {
    work.reset();
    context.stop();
    // Each run() returns after stop(), even with handlers still queued; a thread left unjoined
    // would terminate the process when the vector is destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
}

std::unique_ptr<Runtime> start_runtime(unsigned threads) {
    auto runtime = std::make_unique<Runtime>();
    for (unsigned i = 0; i < threads; ++i) {
        // The captured pointer outlives the return, as only the unique_ptr moves.
        runtime->threads.emplace_back([context = &runtime->context] { context->run(); });
    }
    return runtime;
}

std::optional<asio::io_context::executor_type> pool_executor(const asio::any_io_executor& executor) {
    // Compared by type: target<T>() of Asio 1.22 casts without checking.
    using Pool = asio::io_context::executor_type;
    const std::type_info& type = executor.target_type();
    if (type == typeid(Pool)) {
        return *executor.target<Pool>();
    }
    if (type == typeid(asio::strand<Pool>)) {
        return executor.target<asio::strand<Pool>>()->get_inner_executor();
    }
    // The inner executor is type-erased and may be a strand itself, so each call unwraps one
    // layer.
    if (type == typeid(asio::strand<asio::any_io_executor>)) {
        return pool_executor(executor.target<asio::strand<asio::any_io_executor>>()->get_inner_executor());
    }
    return std::nullopt;
}

}  // namespace korvo
