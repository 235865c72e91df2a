#pragma once
// The sweep's use of the system's neighbour resolution: the addresses of a range that lie on an
// adapter's own link are asked about first, and those the system proves absent are counted with
// no answer, without a TCP probe; every other one goes to the sweep's workers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "platform/neighbour_resolution.hpp"

namespace korvo {

// A run of consecutive addresses.
struct AddressSpan {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

std::uint32_t address_count(const std::vector<AddressSpan>& spans);

// Splits the addresses of the ascending spans into the spans the workers take directly and those on
// an adapter's own link, which resolution settles first; with no resolver, every address is plain.
void split_spans(const std::vector<AddressSpan>& spans, const NeighbourResolver* resolver,
                 std::vector<AddressSpan>& plain, std::vector<AddressSpan>& resolvable);

// The system's neighbour table as the resolution uses it.
struct NeighbourTable {
    std::size_t room = 0;  // addresses in resolution at once, at most
    std::function<AskOutcome(Ipv4)> ask;
    std::function<bool(std::vector<NeighbourEntry>&)> read;
};

// The table of the system, through resolver, which it keeps open.
NeighbourTable system_neighbour_table(NeighbourResolverHandle resolver);

// Where the resolution's outcomes go, and what it needs to know of the sweep.
struct OnLinkSink {
    std::function<bool()> stopped;
    // Addresses handed to probe that no worker has taken yet: they count against the limit.
    std::function<std::size_t()> waiting;
    // Found present, or unsure: the workers probe it as any other address.
    std::function<void(Ipv4)> probe;
    // Proved absent: counted with no answer. False once the sweep takes no more.
    std::function<asio::awaitable<bool>(Ipv4)> absent;
};

// Asks the system about the resolvable addresses in ascending order, at most the table's room at a
// time, until each has gone to sink.probe or sink.absent, or the sweep stops.
asio::awaitable<void> resolve_on_link(OnLinkSink sink, std::vector<AddressSpan> resolvable, NeighbourTable table);

}  // namespace korvo
