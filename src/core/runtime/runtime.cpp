/*
 * Runs one asio context on the requested number of threads until destruction stops it and joins
 * them.
 */
#include "core/runtime/runtime.hpp"

namespace korvo {

Runtime::~Runtime() {
    work.reset();
    context.stop();
    for (auto& thread : threads) {
        thread.join();
    }
}

std::unique_ptr<Runtime> start_runtime(unsigned threads) {
    auto runtime = std::make_unique<Runtime>();
    for (unsigned i = 0; i < threads; ++i) {
        // The captured pointer stays valid because the Runtime stays on the heap.
        runtime->threads.emplace_back([context = &runtime->context] { context->run(); });
    }
    return runtime;
}

}  // namespace korvo
