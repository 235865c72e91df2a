#pragma once
// A completion handler parked outside Asio: kept in place, without allocating, until code of this
// program (not an Asio operation) ends the wait, and then run on the handler's own executor. That
// happens at once, on the thread that ends the wait, when the executor is a strand that is free;
// Asio's own queues and channels always post, which hands every completion to another thread of
// the pool. The park, one per execution context, destroys whatever is still parked when the
// context is destroyed, as Asio does with its own operations, so that no waiting coroutine leaks.

#include <array>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>

#include "base/runtime/constants.hpp"

namespace korvo {

struct CompletionPark;

struct ParkedCompletion {
    ParkedCompletion() = default;
    ParkedCompletion(const ParkedCompletion&) = delete;
    ParkedCompletion& operator=(const ParkedCompletion&) = delete;
    ~ParkedCompletion();  // discards a handler still parked

    alignas(std::max_align_t) std::array<std::byte, runtime::parked_handler_bytes> area{};
    // Both take the handler out first, so the box is free again (and may be destroyed) by the time
    // it runs or is destroyed. Null while nothing is parked.
    void (*run)(ParkedCompletion&, std::error_code) = nullptr;
    void (*discard)(ParkedCompletion&) = nullptr;
    CompletionPark* park = nullptr;  // the park's list of parked boxes, guarded by its mutex
    ParkedCompletion* previous = nullptr;
    ParkedCompletion* next = nullptr;
};

struct CompletionPark : asio::execution_context::service {
    static asio::execution_context::id id;
    explicit CompletionPark(asio::execution_context& context);
    void shutdown() override;  // destroys every parked handler unrun

    std::mutex mutex;
    ParkedCompletion* first = nullptr;
};

CompletionPark& completion_park(const asio::any_io_executor& executor);

// Every write to a box happens with the park's mutex held, and whoever takes a handler out ends by
// unlinking the box under that mutex: the next to park in the same box (a caller of another task
// that got the same descriptor number, say) is then ordered after everything the taker did.
void link_parked(CompletionPark& park, ParkedCompletion& box);  // the caller holds park.mutex
void unlink_parked(ParkedCompletion& box);

template <class Stored>
Stored take_parked(ParkedCompletion& box) {
    Stored* held = std::launder(reinterpret_cast<Stored*>(box.area.data()));
    Stored taken(std::move(*held));
    held->~Stored();
    unlink_parked(box);
    return taken;
}

// Parks handler, whose signature is void(std::error_code), in box, which must be free.
template <class Handler>
void park_completion(CompletionPark& park, ParkedCompletion& box, Handler&& handler) {
    using Stored = std::decay_t<Handler>;
    static_assert(sizeof(Stored) <= runtime::parked_handler_bytes && alignof(Stored) <= alignof(std::max_align_t),
                  "the completion handler does not fit the parking area");
    const std::scoped_lock lock(park.mutex);
    ::new (static_cast<void*>(box.area.data())) Stored(std::forward<Handler>(handler));
    box.run = [](ParkedCompletion& parked, std::error_code outcome) {
        Stored taken = take_parked<Stored>(parked);
        const auto executor = asio::get_associated_executor(taken);
        asio::dispatch(executor, [handler = std::move(taken), outcome]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(outcome);
        });
    };
    box.discard = [](ParkedCompletion& parked) { [[maybe_unused]] const Stored taken = take_parked<Stored>(parked); };
    link_parked(park, box);
}

// Completes handler without error, later: an asynchronous operation never runs its handler inside
// the call that starts it.
template <class Handler>
void complete_later(Handler&& handler) {
    const auto executor = asio::get_associated_executor(handler);
    asio::post(executor,
               [handler = std::forward<Handler>(handler)]() mutable { std::move(handler)(std::error_code{}); });
}

}  // namespace korvo
