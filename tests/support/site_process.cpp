/*
 * Keeps a process alive until it is told to end, by waiting on standard input and a signalfd in
 * one poll loop. hold_end_signals has to run first: a blocked signal stays pending and makes the
 * descriptor readable instead of killing the process.
 */
#include "support/site_process.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace korvo::testing {

// The source is left with -1, so only the new owner closes the descriptor.
EndSignals::EndSignals(EndSignals&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

EndSignals::~EndSignals() {
    if (fd >= 0) {
        close(fd);
    }
}

EndSignals hold_end_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0) {
        std::perror("signalfd");
    }
    return EndSignals(fd);
}

bool wait_for_end(const EndSignals& signals, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (signals.fd < 0) {
        return true;  // no way to hear the signals: end rather than be killed unclean
    }
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {signals.fd, POLLIN, 0}}};
    std::array<char, 256> discarded{};
    for (;;) {
        int timeout_ms = -1;
        if (deadline) {
            // Rounding up keeps the last fraction of a millisecond: 0.4 ms left gives a wait of 1
            // ms, whereas rounding down would give 0 and end the wait early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        const int ready = poll(watched.data(), watched.size(), timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("poll");
            return true;
        }
        if (watched[1].revents != 0) {
            return true;
        }
        // Input is read only to drain it; at end of input read returns 0, which ends the wait.
        if (watched[0].revents != 0 && read(STDIN_FILENO, discarded.data(), discarded.size()) <= 0) {
            return true;
        }
    }
}

}  // namespace korvo::testing
