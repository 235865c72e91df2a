// Neighbour resolution on Windows, unprivileged. An address is asked about only through the
// adapter of the system's best route to it (GetBestRoute2), from that route's source address, and
// only when the route is on-link: through a gateway the system would resolve the gateway instead.
// Asking is a blocking call on a small pool of threads of our own: ResolveIpNetEntry2 where the
// system has it, which flushes the entry and resolves it again, so that its silence is a fresh
// failure; else SendARP, which may answer from an entry the system holds, so that its silence
// counts only when it took as long as a resolution does (platform/neighbour_evidence.hpp). The
// state SendARP left is read from the neighbour table (GetIpNetTable2) on the asked adapter. Any
// other failure of a call or of the table ends resolution, and the sweep probes every address left
// over TCP. The entries are the system's own, which it ages as any other; nothing is added to the
// table.

#include "platform/neighbour_resolution.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/neighbour_evidence.hpp"
#include "platform/neighbour_links.hpp"
#include "platform/neighbour_route.hpp"
#include "platform/windows/adapter_addresses.hpp"
#include "platform/windows/neighbour_state.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

// Resolutions under way at once, each on its own thread for about 3 s when nothing answers: half the
// neighbour cache's default limit of 256 entries per interface, which the IP Helper does not tell,
// so that the rest of the machine keeps the other half.
constexpr std::size_t pool_threads = 128;

using ResolveEntry = DWORD(WINAPI*)(MIB_IPNET_ROW2*, const SOCKADDR_INET*);

struct Ask {
    std::uint32_t address = 0;
    NeighbourAsk through;
};

struct Answer {
    std::uint32_t address = 0;
    std::uint32_t index = 0;  // the adapter it was asked through
    NeighbourCall call = NeighbourCall::SendArp;
    DWORD result = NO_ERROR;
    bool answered = false;
    Clock::duration took{};
};

// What the resolver shares with its threads. The threads hold it too, so that a sweep can end while
// a call is still blocked: the thread then leaves when its call returns.
struct Pool {
    ResolveEntry resolve_entry = nullptr;  // null where the system has no ResolveIpNetEntry2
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

// Wine exports calls it has no implementation of, and such a call ends the process: its own
// export tells it apart.
ResolveEntry find_resolve_entry() {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        return nullptr;
    }
    HMODULE helper = GetModuleHandleW(L"iphlpapi.dll");
    return helper == nullptr
               ? nullptr
               : reinterpret_cast<ResolveEntry>(reinterpret_cast<void*>(GetProcAddress(helper, "ResolveIpNetEntry2")));
}

// One blocking ask: the system resolves the address through the asked adapter, from its source.
Answer ask_system(ResolveEntry resolve_entry, const Ask& ask) {
    Answer answer{ask.address, ask.through.index};
    const auto started = Clock::now();
    if (resolve_entry != nullptr) {
        answer.call = NeighbourCall::Resolve;
        MIB_IPNET_ROW2 row{};
        row.Address.Ipv4.sin_family = AF_INET;
        row.Address.Ipv4.sin_addr.s_addr = htonl(ask.address);
        row.InterfaceIndex = ask.through.index;
        SOCKADDR_INET source{};
        source.Ipv4.sin_family = AF_INET;
        source.Ipv4.sin_addr.s_addr = htonl(ask.through.source);
        answer.result = resolve_entry(&row, &source);
        answer.answered =
            answer.result == NO_ERROR && neighbour_state_of(row.State) == std::optional(NeighbourState::Resolved);
    } else {
        ULONG physical[2] = {};
        ULONG length = sizeof physical;
        // The source address makes the request go out on the asked adapter.
        answer.result = SendARP(htonl(ask.address), htonl(ask.through.source), physical, &length);
        answer.answered = answer.result == NO_ERROR;
    }
    answer.took = Clock::now() - started;
    return answer;
}

// The system's best route to address.
std::optional<NeighbourRoute> route_to(std::uint32_t address) {
    SOCKADDR_INET destination{};
    destination.Ipv4.sin_family = AF_INET;
    destination.Ipv4.sin_addr.s_addr = htonl(address);
    MIB_IPFORWARD_ROW2 route{};
    SOCKADDR_INET source{};
    if (GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source) != NO_ERROR) {
        return std::nullopt;
    }
    // An on-link route's next hop is the unspecified address.
    const bool on_link = route.NextHop.si_family != AF_INET6 && route.NextHop.Ipv4.sin_addr.s_addr == INADDR_ANY;
    const std::uint32_t from = source.si_family == AF_INET ? ntohl(source.Ipv4.sin_addr.s_addr) : 0;
    return NeighbourRoute{route.InterfaceIndex, from, on_link};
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
        const Answer answer = ask_system(pool->resolve_entry, ask);
        lock.lock();
        if (pool->closing) {
            return;
        }
        pool->answers.push_back(answer);
        pool->failed = pool->failed || !resolved_or_silent(answer.result);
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
    resolver->pool->resolve_entry = find_resolve_entry();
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
    const std::optional<NeighbourAsk> through =
        neighbour_ask(resolver.links, resolver.own_addresses, address.value, route_to(address.value));
    if (!through) {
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
        pool.asks.push_back(Ask{address.value, *through});
    }
    pool.wake.notify_one();
    ++resolver.in_flight;
    return AskOutcome::Asked;
}

namespace {

// The state the table holds of each address SendARP found silent, on the adapter it was asked
// through; false when the table cannot be read.
struct SilentRow {
    std::uint32_t index = 0;
    std::optional<NeighbourState> state;
};

bool read_states(std::unordered_map<std::uint32_t, SilentRow>& silent) {
    MIB_IPNET_TABLE2* table = nullptr;
    if (GetIpNetTable2(AF_INET, &table) != NO_ERROR) {
        return false;
    }
    const std::unique_ptr<MIB_IPNET_TABLE2, decltype(&FreeMibTable)> owned(table, &FreeMibTable);
    for (ULONG row = 0; row < table->NumEntries; ++row) {
        const MIB_IPNET_ROW2& entry = table->Table[row];
        if (entry.Address.si_family != AF_INET) {
            continue;
        }
        const auto found = silent.find(ntohl(entry.Address.Ipv4.sin_addr.s_addr));
        if (found != silent.end() && found->second.index == entry.InterfaceIndex) {
            found->second.state = neighbour_state_of(entry.State);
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
    std::unordered_map<std::uint32_t, SilentRow> silent;
    for (const Answer& answer : answers) {
        if (!resolved_or_silent(answer.result)) {
            resolver.broken = true;  // not supported here (wine), or no resolution at all
            return false;
        }
        if (!answer.answered && answer.call == NeighbourCall::SendArp) {
            silent.emplace(answer.address, SilentRow{answer.index});
        }
    }
    if (!silent.empty() && !read_states(silent)) {
        resolver.broken = true;
        return false;
    }
    // Every call read here returned before now, and so did any change of state the table shows.
    const auto now = Clock::now();
    for (const Answer& answer : answers) {
        const auto row = silent.find(answer.address);
        const std::optional<NeighbourState> table = row == silent.end() ? std::nullopt : row->second.state;
        switch (neighbour_evidence_of(answer.call, answer.answered, answer.took, table)) {
            case NeighbourEvidence::Present:
            case NeighbourEvidence::Unproven:  // probed, as an address that answered is
                entries.push_back(NeighbourEntry{Ipv4{answer.address}, NeighbourState::Resolved, now});
                break;
            case NeighbourEvidence::Absent:
                entries.push_back(NeighbourEntry{Ipv4{answer.address}, NeighbourState::Unreachable, now});
                break;
            case NeighbourEvidence::Pending: break;
        }
    }
    return true;
}

}  // namespace korvo
