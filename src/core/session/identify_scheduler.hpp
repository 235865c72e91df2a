#pragma once
// Which identifications run and which wait for a place. Those within this computer's networks go
// first, so that a flood of far senders cannot hold back the units beside it; far ones are still
// identified, after them. Not locked itself: the session keeps it under its own lock.

#include <cstddef>
#include <deque>
#include <optional>

#include "core/identify/identify_unit.hpp"
#include "core/session/constants.hpp"

namespace korvo {

struct IdentifyLimits {
    std::size_t concurrency = session::identify_concurrency;
    std::size_t waiting = session::identify_waiting_limit;  // near and far together
};

struct IdentifyScheduler {
    IdentifyLimits limits;
    std::size_t running = 0;
    std::deque<IdentifyRequest> waiting_near;
    std::deque<IdentifyRequest> waiting_far;
};

enum class Admission {
    Start,    // a place was free and is now the request's: start it
    Wait,     // every place is taken: the request waits its turn
    Refused,  // the waiting ones are at their limit: the request is dropped
};

// Gives the request a place, or queues it, near ones ahead of far ones; the request is kept only
// when it waits.
Admission admit(IdentifyScheduler& scheduler, IdentifyRequest& request, bool in_reach);

// The next request waiting, which takes over the place of an identification that finished; none:
// that place is freed.
std::optional<IdentifyRequest> next_waiting(IdentifyScheduler& scheduler);

std::size_t waiting_count(const IdentifyScheduler& scheduler);

}  // namespace korvo
