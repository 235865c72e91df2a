#include "core/sweep/on_link_resolution.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "core/sweep/constants.hpp"
#include "core/sweep/neighbour_verdict.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

// Walks the addresses left to resolution in ascending order.
struct SpanCursor {
    std::vector<AddressSpan> spans;
    std::size_t span = 0;
    std::uint32_t offset = 0;
};

bool at_end(const SpanCursor& cursor) {
    return cursor.span == cursor.spans.size();
}

Ipv4 current(const SpanCursor& cursor) {
    return Ipv4{cursor.spans[cursor.span].first + cursor.offset};
}

void advance(SpanCursor& cursor) {
    if (++cursor.offset == cursor.spans[cursor.span].count) {
        ++cursor.span;
        cursor.offset = 0;
    }
}

}  // namespace

std::uint32_t address_count(const std::vector<AddressSpan>& spans) {
    std::uint32_t count = 0;
    for (const AddressSpan& span : spans) {
        count += span.count;
    }
    return count;
}

void split_spans(const std::vector<AddressSpan>& spans, const NeighbourResolver* resolver,
                 std::vector<AddressSpan>& plain, std::vector<AddressSpan>& resolvable) {
    for (const AddressSpan& span : spans) {
        for (std::uint32_t index = 0; index < span.count; ++index) {
            const Ipv4 address{span.first + index};
            auto& into = resolver != nullptr && can_ask_neighbour(*resolver, address) ? resolvable : plain;
            if (!into.empty() && into.back().first + into.back().count == address.value) {
                ++into.back().count;
            } else {
                into.push_back(AddressSpan{address.value, 1});
            }
        }
    }
}

NeighbourTable system_neighbour_table(NeighbourResolverHandle resolver) {
    std::shared_ptr<NeighbourResolver> shared(std::move(resolver));
    return NeighbourTable{
        .room = resolution_room(*shared),
        .ask = [shared](Ipv4 address) { return ask_neighbour(*shared, address); },
        .read = [shared](std::vector<NeighbourEntry>& entries) { return read_neighbour_entries(*shared, entries); },
    };
}

// An address the system proves absent is counted with no answer, as its TCP probe would have
// been; one that resolves, one it cannot ask about and one without an answer within
// resolution_patience go to the workers and are probed as any other. When the system takes no ask
// for as long (its neighbour table, shared by every namespace, full of others' entries), the
// workers probe the rest.
asio::awaitable<void> resolve_on_link(OnLinkSink sink, std::vector<AddressSpan> resolvable, NeighbourTable table) {
    SpanCursor cursor{std::move(resolvable)};
    Awaited<asio::steady_timer> timer(co_await asio::this_coro::executor);
    std::unordered_map<Ipv4, Clock::time_point> awaiting;  // asked, by the time of asking
    std::deque<Ipv4> asked_order;                          // may still hold addresses since settled
    std::vector<NeighbourEntry> entries;
    std::optional<Clock::time_point> refused_since;  // every ask since then was Busy
    while (!sink.stopped()) {
        while (!at_end(cursor) && awaiting.size() + sink.waiting() < table.room) {
            const Ipv4 address = current(cursor);
            const auto asked_at = Clock::now();  // before the ask: its own change is not older
            const AskOutcome asked = table.ask(address);
            if (asked == AskOutcome::Busy) {
                refused_since = refused_since.value_or(asked_at);
                break;
            }
            refused_since.reset();
            advance(cursor);
            if (asked == AskOutcome::Failed) {
                sink.probe(address);
                continue;
            }
            awaiting.emplace(address, asked_at);
            asked_order.push_back(address);
        }
        if (awaiting.empty() && at_end(cursor)) {
            co_return;
        }
        if (refused_since && Clock::now() - *refused_since >= sweep::resolution_patience) {
            break;
        }
        timer.expires_after(sweep::resolution_poll);
        const auto [error] = co_await timer.async_wait();
        if (error) {
            co_return;  // abandoned by a stop
        }

        entries.clear();
        if (!table.read(entries)) {
            break;  // the table cannot be read any more: the workers probe the rest
        }
        for (const NeighbourEntry& entry : entries) {
            const auto found = awaiting.find(entry.address);
            if (found == awaiting.end()) {
                continue;
            }
            const NeighbourVerdict verdict = neighbour_verdict(entry.state, entry.changed_at, found->second);
            if (verdict == NeighbourVerdict::NotYet) {
                continue;
            }
            awaiting.erase(found);
            if (verdict == NeighbourVerdict::Present) {
                sink.probe(entry.address);
            } else if (!co_await sink.absent(entry.address)) {
                co_return;
            }
        }
        const auto now = Clock::now();
        while (!asked_order.empty()) {
            const auto found = awaiting.find(asked_order.front());
            if (found != awaiting.end()) {
                if (now - found->second < sweep::resolution_patience) {
                    break;
                }
                sink.probe(found->first);
                awaiting.erase(found);
            }
            asked_order.pop_front();
        }
    }
    if (sink.stopped()) {
        co_return;
    }
    for (const Ipv4 address : asked_order) {
        if (awaiting.contains(address)) {
            sink.probe(address);
        }
    }
    for (; !at_end(cursor); advance(cursor)) {
        sink.probe(current(cursor));
    }
}

}  // namespace korvo
