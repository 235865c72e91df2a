/*
 * Runs a piece of work on a new thread with a stack size chosen by the caller, and blocks until it
 * has finished.
 */
#include "shell/large_stack_thread.hpp"

#include <pthread.h>

namespace korvo::shell {
namespace {

void* run_work(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    // A refused stack size skips the creation, so a false result means the work never ran.
    const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_work, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        // The thread uses this function's own `work` by pointer, so returning before the join
        // would leave it dangling.
        pthread_join(thread, nullptr);
    }
    return started;
}

}  // namespace korvo::shell
