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

// Drops what was posted and never ran, when the window has gone and nothing drains any more:
// dropping an item may post another (a call's refusal), which is dropped in turn without a wake.
void discard(MainThreadQueue& queue);

}  // namespace korvo::shell
