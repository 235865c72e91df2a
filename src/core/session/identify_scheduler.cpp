/*
 * Counts the places taken and queues what finds none free; a finished identification's place
 * passes to a waiting request without the count changing.
 */
#include "core/session/identify_scheduler.hpp"

#include <utility>

namespace korvo {

Admission admit(IdentifyScheduler& scheduler, IdentifyRequest& request, bool in_reach) {
    if (scheduler.running < scheduler.limits.concurrency) {
        ++scheduler.running;
        return Admission::Start;
    }
    if (waiting_count(scheduler) >= scheduler.limits.waiting) {
        return Admission::Refused;
    }
    (in_reach ? scheduler.waiting_near : scheduler.waiting_far).push_back(std::move(request));
    return Admission::Wait;
}

std::optional<IdentifyRequest> next_waiting(IdentifyScheduler& scheduler) {
    auto& queue = scheduler.waiting_near.empty() ? scheduler.waiting_far : scheduler.waiting_near;
    if (queue.empty()) {
        // Called without a place held, this would wrap below zero.
        --scheduler.running;
        return std::nullopt;
    }
    // The concurrency limit is not checked again: lowered from 4 to 2, running stays 4 while
    // requests wait.
    IdentifyRequest request = std::move(queue.front());
    queue.pop_front();
    return request;
}

std::size_t waiting_count(const IdentifyScheduler& scheduler) {
    return scheduler.waiting_near.size() + scheduler.waiting_far.size();
}

}  // namespace korvo
