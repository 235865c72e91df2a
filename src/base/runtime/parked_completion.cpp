#include "base/runtime/parked_completion.hpp"

#include <asio/execution/context.hpp>
#include <asio/query.hpp>

namespace korvo {

asio::execution_context::id CompletionPark::id;

CompletionPark::CompletionPark(asio::execution_context& context) : asio::execution_context::service(context) {}

void CompletionPark::shutdown() {
    // Destroying a handler may end coroutines that own other boxes; those are free by then (a
    // parked handler keeps its own coroutine alive), so the list is read afresh each time.
    for (;;) {
        ParkedCompletion* box = nullptr;
        {
            const std::scoped_lock lock(mutex);
            box = first;
        }
        if (box == nullptr) {
            return;
        }
        box->discard(*box);
    }
}

CompletionPark& completion_park(const asio::any_io_executor& executor) {
    return asio::use_service<CompletionPark>(asio::query(executor, asio::execution::context));
}

void link_parked(CompletionPark& park, ParkedCompletion& box) {
    box.park = &park;
    box.previous = nullptr;
    box.next = park.first;
    if (park.first != nullptr) {
        park.first->previous = &box;
    }
    park.first = &box;
}

void unlink_parked(ParkedCompletion& box) {
    CompletionPark& park = *box.park;
    const std::scoped_lock lock(park.mutex);
    if (box.previous != nullptr) {
        box.previous->next = box.next;
    } else {
        park.first = box.next;
    }
    if (box.next != nullptr) {
        box.next->previous = box.previous;
    }
    box.previous = nullptr;
    box.next = nullptr;
    box.run = nullptr;
    box.discard = nullptr;
}

ParkedCompletion::~ParkedCompletion() {
    if (discard != nullptr) {
        discard(*this);
    }
}

}  // namespace korvo
