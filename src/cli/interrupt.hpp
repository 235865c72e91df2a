#pragma once
// Ctrl+C and SIGTERM (on Windows Ctrl+C and Ctrl+Break) while a command waits: the first one only
// raises a flag that the waiting loop turns into a stop; the handler resets itself, so a second one
// ends the process the usual way. One implementation per system, under cli/<system>/.

#include <condition_variable>
#include <mutex>

#include "cli/constants.hpp"
#include "core/scan/scan_state.hpp"

namespace korvo::cli {

struct InterruptWatch {
    InterruptWatch();   // installs the handlers
    ~InterruptWatch();  // restores the default handling
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

bool interrupt_requested();

// Waits on changed, with lock held, until finished(stopped) holds, calling tick() before each wait.
// The first Ctrl+C calls on_stop() and stops the scan as stop_scan does (its answer still comes);
// stopped then stays true so that finished can stop waiting for a listening phase.
template <class Finished, class Tick, class OnStop>
void wait_answering_interrupts(ScanState& state, std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                               Finished finished, Tick tick, OnStop on_stop) {
    bool stopped = false;
    while (!finished(stopped)) {
        if (!stopped && interrupt_requested()) {
            stopped = true;
            on_stop();
            lock.unlock();
            stop_scan(state);
            lock.lock();
            continue;
        }
        tick();
        changed.wait_for(lock, headless::interrupt_check);
    }
}

}  // namespace korvo::cli
