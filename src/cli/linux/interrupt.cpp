/*
 * Records SIGINT or SIGTERM in one process-wide atomic flag, which interrupt_requested polls.
 * Constructing a watch clears that flag, so two watches must not overlap.
 */
#include "cli/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace korvo::cli {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_interrupt(int /*signal*/) {
    requested.store(true);
}

void handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    requested.store(false);
    // SA_RESETHAND restores the default action once the handler is entered, and SA_RESTART resumes
    // many interrupted system calls instead of failing them with EINTR.
    handle(SIGINT, on_interrupt, SA_RESETHAND | SA_RESTART);
    handle(SIGTERM, on_interrupt, SA_RESETHAND | SA_RESTART);
}

InterruptWatch::~InterruptWatch() {
    handle(SIGINT, SIG_DFL, 0);
    handle(SIGTERM, SIG_DFL, 0);
}

bool interrupt_requested() {
    return requested.load();
}

}  // namespace korvo::cli
