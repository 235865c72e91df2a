// Neighbour resolution on Windows, unprivileged. Asking is SendARP on a small pool of threads of
// our own: it blocks until the system has resolved the address (it sends its own ARP requests),
// and its ERROR_BAD_NET_NAME means that no reply came to the request it sent, so that a failure is
// always one of a resolution after the ask. ResolveIpNetEntry2, which promises as much, is not
// used: wine has no implementation of it, and a call ends the process there. The state is then read
// from the neighbour table (GetIpNetTable2): an address the call found silent counts as unreachable
// only when the table holds it so. Any other failure of the call or of the table ends resolution,
// and the sweep probes every address left over TCP. The entries are the system's own, which it
// ages as any other; nothing is added to the table.

#include "platform/neighbour_resolution.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/neighbour_links.hpp"
#include "platform/windows/adapter_addresses.hpp"
#include "platform/windows/neighbour_state.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

// Resolutions under way at once, each on its own thread for about 3 s when nothing answers: half the
// neighbour cache's default limit of 256 entries per interface, which the IP Helper does not tell,
// so that the rest of the machine keeps the other half.
constexpr std::size_t pool_threads = 128;

struct Ask {
    std::uint32_t address = 0;
    std::uint32_t source = 0;  // the machine's own address on the address's link
};

struct Answer {
    std::uint32_t address = 0;
    DWORD result = NO_ERROR;
};

// What the resolver shares with its threads. The threads hold it too, so that a sweep can end while
// a call is still blocked: the thread then leaves when its call returns.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Ask> asks;
    std::vector<Answer> answers;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closing = false;
    bool failed = false;  // a call answered neither resolved nor silent: ask no more
};

bool resolved_or_silent(DWORD result) {
    return result == NO_ERROR || result == ERROR_BAD_NET_NAME;
}

void resolve_asks(const std::shared_ptr<Pool>& pool) {
    std::unique_lock lock(pool->mutex);
    for (;;) {
        ++pool->idle;
        pool->wake.wait(lock, [&] { return pool->closing || !pool->asks.empty(); });
        --pool->idle;
        if (pool->closing) {
            return;
        }
        const Ask ask = pool->asks.front();
        pool->asks.pop_front();
        lock.unlock();
        ULONG physical[2] = {};
        ULONG length = sizeof physical;
        // The source address makes the request go out on the address's own link.
        const DWORD result = SendARP(htonl(ask.address), htonl(ask.source), physical, &length);
        lock.lock();
        if (pool->closing) {
            return;
        }
        pool->answers.push_back(Answer{ask.address, result});
        pool->failed = pool->failed || !resolved_or_silent(result);
    }
}

}  // namespace

std::optional<NeighbourState> neighbour_state_of(NL_NEIGHBOR_STATE state) {
    switch (state) {
        case NlnsUnreachable: return NeighbourState::Unreachable;
        case NlnsIncomplete: return NeighbourState::Resolving;
        case NlnsProbe:
        case NlnsDelay:
        case NlnsStale:
        case NlnsReachable:
        case NlnsPermanent: return NeighbourState::Resolved;
        default: return std::nullopt;
    }
}

struct NeighbourResolver {
    std::vector<NeighbourLink> links;
    std::vector<std::uint32_t> own_addresses;
    std::shared_ptr<Pool> pool = std::make_shared<Pool>();
    std::size_t in_flight = 0;  // asked, and not yet read back
    bool broken = false;
};

void NeighbourResolverClose::operator()(NeighbourResolver* resolver) const {
    {
        std::lock_guard lock(resolver->pool->mutex);
        resolver->pool->closing = true;
    }
    resolver->pool->wake.notify_all();
    delete resolver;
}

NeighbourResolverHandle open_neighbour_resolver() {
    const std::optional<SystemAdapterList> list = read_adapter_list();
    if (!list) {
        return nullptr;
    }
    NeighbourResolverHandle resolver(new NeighbourResolver);
    resolver->links = neighbour_links(list->first());
    resolver->own_addresses = own_ipv4_addresses(list->first());
    if (resolver->links.empty()) {
        return nullptr;
    }
    return resolver;
}

bool can_ask_neighbour(const NeighbourResolver& resolver, Ipv4 address) {
    return may_ask_neighbour(resolver.links, resolver.own_addresses, address.value);
}

std::size_t resolution_room(const NeighbourResolver&) {
    return pool_threads;
}

AskOutcome ask_neighbour(NeighbourResolver& resolver, Ipv4 address) {
    if (resolver.broken) {
        return AskOutcome::Failed;
    }
    if (resolver.in_flight >= pool_threads) {
        return AskOutcome::Busy;
    }
    const NeighbourLink* link = link_of(resolver.links, address.value);
    if (link == nullptr) {
        return AskOutcome::Failed;
    }
    Pool& pool = *resolver.pool;
    {
        std::lock_guard lock(pool.mutex);
        if (pool.failed) {
            resolver.broken = true;  // the next read ends resolution; no more asks meanwhile
            return AskOutcome::Failed;
        }
        if (pool.asks.size() >= pool.idle && pool.threads < pool_threads) {
            try {
                std::thread(resolve_asks, resolver.pool).detach();
                ++pool.threads;
            } catch (const std::system_error&) {
                if (pool.threads == 0) {
                    return AskOutcome::Failed;  // the threads already there take it otherwise
                }
            }
        }
        pool.asks.push_back(Ask{address.value, link->address});
    }
    pool.wake.notify_one();
    ++resolver.in_flight;
    return AskOutcome::Asked;
}

namespace {

// The state the table holds of each address the call found silent; false when it cannot be read.
bool read_states(const NeighbourResolver& resolver, std::unordered_map<std::uint32_t, NL_NEIGHBOR_STATE>& states) {
    MIB_IPNET_TABLE2* table = nullptr;
    if (GetIpNetTable2(AF_INET, &table) != NO_ERROR) {
        return false;
    }
    const std::unique_ptr<MIB_IPNET_TABLE2, decltype(&FreeMibTable)> owned(table, &FreeMibTable);
    for (ULONG row = 0; row < table->NumEntries; ++row) {
        const MIB_IPNET_ROW2& entry = table->Table[row];
        const std::uint32_t address = ntohl(entry.Address.Ipv4.sin_addr.s_addr);
        const NeighbourLink* link = link_of(resolver.links, address);
        if (entry.Address.si_family == AF_INET && link != nullptr && link->index == entry.InterfaceIndex &&
            states.contains(address)) {
            states[address] = entry.State;
        }
    }
    return true;
}

}  // namespace

bool read_neighbour_entries(NeighbourResolver& resolver, std::vector<NeighbourEntry>& entries) {
    if (resolver.broken) {
        return false;
    }
    std::vector<Answer> answers;
    {
        std::lock_guard lock(resolver.pool->mutex);
        answers.swap(resolver.pool->answers);
    }
    resolver.in_flight -= answers.size();
    std::unordered_map<std::uint32_t, NL_NEIGHBOR_STATE> silent;  // no entry yet: NlnsMaximum
    for (const Answer& answer : answers) {
        if (answer.result == ERROR_BAD_NET_NAME) {
            silent.emplace(answer.address, NlnsMaximum);
        } else if (!resolved_or_silent(answer.result)) {
            resolver.broken = true;  // not supported here (wine), or no resolution at all
            return false;
        }
    }
    if (!silent.empty() && !read_states(resolver, silent)) {
        resolver.broken = true;
        return false;
    }
    // Every call read here returned before now, and so did any change of state the table shows.
    const auto now = Clock::now();
    for (const Answer& answer : answers) {
        if (answer.result == NO_ERROR) {
            entries.push_back(NeighbourEntry{Ipv4{answer.address}, NeighbourState::Resolved, now});
        } else if (const std::optional<NeighbourState> state = neighbour_state_of(silent[answer.address])) {
            // The call's own resolution failed after the ask: an unreachable state is that failure,
            // or a later one.
            entries.push_back(NeighbourEntry{Ipv4{answer.address}, *state, now});
        }
    }
    return true;
}

}  // namespace korvo
