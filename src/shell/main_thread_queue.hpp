#pragma once
// Work handed to the window's thread from any thread, run there in the order it was posted.
// The toolkit supplies `wake`, which asks its event loop to call drain() soon.

#include <deque>
#include <functional>
#include <mutex>

namespace korvo::shell {

struct MainThreadQueue {
    std::function<void()> wake;  // called from any thread, at most once per batch
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool wake_pending = false;
};

void post(MainThreadQueue& queue, std::function<void()> item);

// Runs everything posted so far, in order; on the window's thread only. Items posted meanwhile
// wait for the next wake.
void drain(MainThreadQueue& queue);

}  // namespace korvo::shell
