/*
 * Passes work between threads through a list guarded by a mutex, running and destroying items
 * outside the lock so that they may post again.
 */
#include "shell/main_thread_queue.hpp"

#include <utility>

namespace korvo::shell {

void post(MainThreadQueue& queue, std::function<void()> item) {
    bool wake = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back(std::move(item));
        // exchange returns the old flag: of three posts before a drain, the first sees false and
        // wakes, the other two see true.
        wake = !std::exchange(queue.wake_pending, true);
    }
    if (wake) {
        queue.wake();
    }
}

void drain(MainThreadQueue& queue) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        batch.swap(queue.items);
        queue.wake_pending = false;
    }
    for (auto& item : batch) {
        item();
    }
}

void discard(MainThreadQueue& queue) {
    for (;;) {
        std::deque<std::function<void()>> left;
        {
            std::lock_guard lock(queue.mutex);
            left.swap(queue.items);
            // Left set so that an item posting from its destructor calls no wake; the next round
            // collects what it added.
            queue.wake_pending = true;
        }
        if (left.empty()) {
            return;
        }
    }
}

}  // namespace korvo::shell
