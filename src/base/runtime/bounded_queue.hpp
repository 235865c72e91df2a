#pragma once
// A bounded first-in first-out queue between tasks of the pool: producers that find it full wait
// for room, one consumer waits for items, and either side may close it. Waiting tasks are parked
// (see parked_completion.hpp), so a producer that wakes the waiting consumer runs it at once on its
// own thread when the consumer's strand is free: a sweep passes one item per address through it.

#include <cstddef>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>

#include "base/runtime/parked_completion.hpp"

namespace korvo {

template <class T>
struct BoundedQueue {
    BoundedQueue(const asio::any_io_executor& executor, std::size_t room)  // room: at least 1
        : park(completion_park(executor)), capacity(room), slots(room) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    CompletionPark& park;
    const std::size_t capacity;

    std::mutex mutex;      // guards the members below; a parked box is touched only by whoever claimed it
    std::vector<T> slots;  // a ring of capacity items, made once: passing an item allocates nothing
    std::size_t first = 0;
    std::size_t count = 0;
    bool closed = false;
    bool consumer_waiting = false;
    bool consumer_woken = false;  // a wake_consumer that found no wait ends the next one at once
    ParkedCompletion consumer;
    std::list<ParkedCompletion> producers;  // waiting for room, first come first served
};

enum class PushOutcome { Pushed, Full, Closed };
enum class PopOutcome { Item, Empty, Closed };

// Adds item (moved from only when Pushed) unless the queue is full or closed.
template <class T>
PushOutcome try_push(BoundedQueue<T>& queue, T& item) {
    std::unique_lock lock(queue.mutex);
    if (queue.closed) {
        return PushOutcome::Closed;
    }
    if (queue.count == queue.capacity) {
        return PushOutcome::Full;
    }
    queue.slots[(queue.first + queue.count) % queue.capacity] = std::move(item);
    ++queue.count;
    const bool wake = std::exchange(queue.consumer_waiting, false);
    lock.unlock();
    if (wake) {
        queue.consumer.run(queue.consumer, {});
    }
    return PushOutcome::Pushed;
}

// Takes the oldest item into into; Closed once the queue is closed and empty.
template <class T>
PopOutcome try_pop(BoundedQueue<T>& queue, T& into) {
    std::unique_lock lock(queue.mutex);
    if (queue.count == 0) {
        return queue.closed ? PopOutcome::Closed : PopOutcome::Empty;
    }
    into = std::move(queue.slots[queue.first]);
    queue.first = (queue.first + 1) % queue.capacity;
    --queue.count;
    std::list<ParkedCompletion> woken;
    if (!queue.producers.empty()) {
        woken.splice(woken.end(), queue.producers, queue.producers.begin());
    }
    lock.unlock();
    for (ParkedCompletion& producer : woken) {
        producer.run(producer, {});
    }
    return PopOutcome::Item;
}

// Closes the queue: pushes fail from now on, items already in it can still be taken, and every
// waiting task resumes.
template <class T>
void close_queue(BoundedQueue<T>& queue) {
    std::unique_lock lock(queue.mutex);
    queue.closed = true;
    const bool wake = std::exchange(queue.consumer_waiting, false);
    std::list<ParkedCompletion> woken;
    woken.splice(woken.end(), queue.producers);
    lock.unlock();
    if (wake) {
        queue.consumer.run(queue.consumer, {});
    }
    for (ParkedCompletion& producer : woken) {
        producer.run(producer, {});
    }
}

// Ends the consumer's wait at once, as an item would, so that it looks again at what else it
// waits for (a deadline of its own); with no wait under way, the next wait ends at once instead.
template <class T>
void wake_consumer(BoundedQueue<T>& queue) {
    std::unique_lock lock(queue.mutex);
    if (!std::exchange(queue.consumer_waiting, false)) {
        queue.consumer_woken = true;
        return;
    }
    lock.unlock();
    queue.consumer.run(queue.consumer, {});
}

// Completes once the queue has room or is closed; then try_push again. Signature void(std::error_code).
template <class T, class Token>
auto async_wait_for_room(BoundedQueue<T>& queue, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [&queue](auto handler) {
            std::unique_lock lock(queue.mutex);
            if (queue.closed || queue.count < queue.capacity) {
                lock.unlock();
                complete_later(std::move(handler));
                return;
            }
            park_completion(queue.park, queue.producers.emplace_back(), std::move(handler));
        },
        token);
}

// Completes once the queue holds an item or is closed, or wake_consumer is called; then try_pop
// again. One consumer at a time.
template <class T, class Token>
auto async_wait_for_item(BoundedQueue<T>& queue, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [&queue](auto handler) {
            std::unique_lock lock(queue.mutex);
            if (queue.closed || queue.count > 0 || std::exchange(queue.consumer_woken, false)) {
                lock.unlock();
                complete_later(std::move(handler));
                return;
            }
            queue.consumer_waiting = true;
            park_completion(queue.park, queue.consumer, std::move(handler));
        },
        token);
}

}  // namespace korvo
