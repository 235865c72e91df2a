#pragma once
// The life of a site process: a program that keeps simulated units up while a test or a benchmark
// drives it from outside. It runs until its standard input closes or it gets SIGTERM, SIGINT or
// SIGHUP, and then returns from main, so that its namespaces are deleted on the way out. Linux only.

#include <chrono>
#include <optional>

namespace korvo::testing {

// The end signals, blocked, as they arrive: a signalfd, closed with the object.
struct EndSignals {
    int fd = -1;

    EndSignals() = default;
    explicit EndSignals(int signal_fd) : fd(signal_fd) {}
    EndSignals(EndSignals&& other) noexcept;
    EndSignals& operator=(EndSignals&&) = delete;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;
    ~EndSignals();
};

// Blocks the end signals and ignores SIGPIPE, so that a reader that has gone away does not end the
// process unclean. Call it before any thread starts: every thread inherits the mask, and the
// signals wait for wait_for_end instead of ending the process before the namespaces are deleted.
EndSignals hold_end_signals();

// True once standard input has reached its end (or failed) or an end signal has arrived; false when
// the deadline, if there is one, passes first.
bool wait_for_end(const EndSignals& signals,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace korvo::testing
