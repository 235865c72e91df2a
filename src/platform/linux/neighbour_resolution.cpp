// Neighbour resolution on Linux, unprivileged. Asking is an empty UDP datagram to the discard port:
// the kernel cannot send it before it has resolved the address, so it sends its own ARP requests
// (three, one second apart, by default) and holds the datagram meanwhile. An address that answers
// gets the datagram; one that does not is marked FAILED and the datagram dropped. The answers are
// read from the kernel's neighbour table with an rtnetlink dump (RTM_GETNEIGH), which any process
// may read, after the table's notifications (RTNLGRP_NEIGH), which also tell of the failures its
// garbage collection drops before a dump could show them. How many may be asked at once follows
// the table's own limits (RTM_GETNEIGHTBL), which any process may read, also inside a namespace
// whose /proc/sys does not show them. An address is asked only when the kernel's route to it
// (RTM_GETROUTE) is on-link through one of the resolver's links, and its answer is read on that
// link alone: through a gateway the kernel would resolve the gateway instead.

#include "platform/neighbour_resolution.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/linux/interface_label.hpp"
#include "platform/neighbour_links.hpp"
#include "platform/neighbour_route.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

// The discard service: a datagram that reaches a present host asks nothing of it.
constexpr std::uint16_t ask_port = 9;
// A datagram waiting for resolution counts against its socket's send buffer (about 256 fit into
// the default one), so asking is spread over a few sockets, opened as they fill.
constexpr std::size_t max_ask_sockets = 8;
// A dump is answered by the kernel at once; this only bounds a wait that should never happen.
constexpr timeval dump_receive_limit{1, 0};
constexpr std::size_t dump_buffer = 32768;
// Room asked of the kernel for notifications that arrive between two reads of the table; an
// unprivileged process gets at most the system's rmem_max. An overrun loses only notifications: the
// dump that follows each read still shows every entry left in the table.
constexpr int events_buffer = 1 << 20;
// Resolutions in progress cannot be reclaimed by the kernel's garbage collection: at most the hard
// limit (gc_thresh3) less half the level where collection starts (gc_thresh2) less the entries
// held already, leaving the rest of the machine at least that half. 768 for the default limits.
// When the table's limits cannot be read, three eighths of the kernel's default hard limit.
constexpr std::size_t unknown_room = 384;
constexpr std::size_t least_room = 16;
// The states of a resolved entry (the kernel's NUD_VALID, which its headers keep to themselves).
constexpr unsigned resolved_states = NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;

struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

}  // namespace

struct NeighbourResolver {
    std::vector<NeighbourLink> links;
    std::vector<std::uint32_t> own_addresses;
    std::vector<Descriptor> ask_sockets;
    std::size_t current_socket = 0;
    Descriptor table{-1};   // the rtnetlink socket the table is read through
    Descriptor events{-1};  // subscribed to the table's notifications; -1 without them
    std::size_t room = unknown_room;
    std::uint32_t sequence = 0;
    std::vector<char> buffer;
    std::unordered_map<std::uint32_t, std::uint32_t> asked_on;  // each asked address's routed interface
};

void NeighbourResolverClose::operator()(NeighbourResolver* resolver) const {
    delete resolver;
}

namespace {

std::uint32_t host_order(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// The IPv4 networks of adapters that are up and resolve their neighbours by ARP: not loopback,
// not point-to-point, not marked NOARP.
bool read_links(NeighbourResolver& resolver) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return false;
    }
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const std::uint32_t own = host_order(entry->ifa_addr);
        resolver.own_addresses.push_back(own);
        const unsigned flags = entry->ifa_flags;
        const bool resolves = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0 &&
                              (flags & IFF_POINTOPOINT) == 0 && (flags & IFF_NOARP) == 0;
        if (!resolves || entry->ifa_netmask == nullptr) {
            continue;
        }
        const std::string name(interface_of_label(entry->ifa_name));
        const unsigned index = if_nametoindex(name.c_str());
        const std::uint32_t mask = host_order(entry->ifa_netmask);
        if (index == 0 || mask == 0xFFFFFFFFU) {
            continue;  // a /32 has no neighbours
        }
        resolver.links.push_back(NeighbourLink{index, own, own & mask, mask});
    }
    return true;
}

bool open_ask_socket(NeighbourResolver& resolver) {
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        return false;
    }
    resolver.ask_sockets.push_back(std::move(socket));
    return true;
}

template <class Message>
bool request_dump(NeighbourResolver& resolver, std::uint16_t type) {
    struct {
        nlmsghdr header;
        Message message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++resolver.sequence;
    if constexpr (std::is_same_v<Message, ndmsg>) {
        request.message.ndm_family = AF_INET;
    } else {
        request.message.ndtm_family = AF_INET;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(resolver.table.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(sizeof request);
}

// The shared name of a kernel state; nullopt for one that is no resolution's outcome (NOARP
// without an address, NONE).
std::optional<NeighbourState> state_of(unsigned kernel_state) {
    if ((kernel_state & resolved_states) != 0) {
        return NeighbourState::Resolved;
    }
    if ((kernel_state & NUD_FAILED) != 0) {
        return NeighbourState::Unreachable;
    }
    if ((kernel_state & NUD_INCOMPLETE) != 0) {
        return NeighbourState::Resolving;
    }
    return std::nullopt;
}

// One neighbour entry of the dump, added to entries when it lies on a link of the resolver.
void take_entry(const NeighbourResolver& resolver, const nlmsghdr& header, Clock::time_point now,
                std::vector<NeighbourEntry>& entries) {
    const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(&header));
    const std::optional<NeighbourState> state = state_of(message->ndm_state);
    if (message->ndm_family != AF_INET || !state) {
        return;
    }
    std::optional<std::uint32_t> address;
    std::optional<std::uint32_t> age_ticks;  // clock ticks since the entry was updated
    int length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (const auto* attribute =
             reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
            in_addr value{};
            std::memcpy(&value, RTA_DATA(attribute), sizeof value);
            address = ntohl(value.s_addr);
        } else if (attribute->rta_type == NDA_CACHEINFO && RTA_PAYLOAD(attribute) >= sizeof(nda_cacheinfo)) {
            nda_cacheinfo info{};
            std::memcpy(&info, RTA_DATA(attribute), sizeof info);
            age_ticks = info.ndm_updated;
        }
    }
    if (!address) {
        return;
    }
    const auto asked = resolver.asked_on.find(*address);
    if (asked == resolver.asked_on.end() || asked->second != static_cast<std::uint32_t>(message->ndm_ifindex)) {
        return;  // not asked, or an entry of another link than the one the datagram took
    }
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    Clock::time_point changed_at = now;  // no age given: taken as new
    if (age_ticks && ticks_per_second > 0) {
        // The age is whole ticks of the kernel's clock, which itself lags by up to one of its own
        // ticks: the change happened at most one tick later than the age says, and is read so.
        const auto age =
            std::chrono::milliseconds((static_cast<std::int64_t>(*age_ticks) - 1) * 1000 / ticks_per_second);
        changed_at -= std::chrono::duration_cast<Clock::duration>(age);
    }
    entries.push_back(NeighbourEntry{Ipv4{*address}, *state, changed_at});
}

// Reads the answer to the dump just requested, handing each of its messages to take; false when
// it cannot be read or the kernel refused it.
template <class Take>
bool read_dump(NeighbourResolver& resolver, Take take) {
    for (;;) {
        const ssize_t received = ::recv(resolver.table.fd, resolver.buffer.data(), resolver.buffer.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return false;
        }
        const auto now = Clock::now();
        auto length = static_cast<std::uint32_t>(received);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(resolver.buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != resolver.sequence) {
                continue;  // the rest of an earlier dump that was given up
            }
            if (header->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            take(*header, now);
        }
    }
}

// The kernel's route to address (RTM_GETROUTE): the interface and source a datagram to it takes,
// and whether it goes to the address itself or to a gateway. Nullopt when there is none.
std::optional<NeighbourRoute> route_to(NeighbourResolver& resolver, std::uint32_t address) {
    struct {
        nlmsghdr header;
        rtmsg message;
        rtattr destination;
        in_addr value;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = ++resolver.sequence;
    request.message.rtm_family = AF_INET;
    request.message.rtm_dst_len = 32;
    request.destination.rta_type = RTA_DST;
    request.destination.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.value.s_addr = htonl(address);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(resolver.table.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        return std::nullopt;
    }
    for (;;) {
        const ssize_t received = ::recv(resolver.table.fd, resolver.buffer.data(), resolver.buffer.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;
        }
        auto length = static_cast<std::uint32_t>(received);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(resolver.buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != resolver.sequence) {
                continue;  // the rest of an earlier dump that was given up
            }
            if (header->nlmsg_type != RTM_NEWROUTE) {
                return std::nullopt;  // no route (an error answer)
            }
            const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
            NeighbourRoute route{.on_link = message->rtm_type == RTN_UNICAST};
            int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
            for (const auto* attribute = RTM_RTA(message); RTA_OK(attribute, left);
                 attribute = RTA_NEXT(attribute, left)) {
                if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof(std::uint32_t)) {
                    std::memcpy(&route.index, RTA_DATA(attribute), sizeof route.index);
                } else if (attribute->rta_type == RTA_PREFSRC && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
                    in_addr source{};
                    std::memcpy(&source, RTA_DATA(attribute), sizeof source);
                    route.source = ntohl(source.s_addr);
                } else if (attribute->rta_type == RTA_GATEWAY) {
                    route.on_link = false;
                }
            }
            return route;
        }
    }
}

// The room for resolutions under way, from the limits of the IPv4 neighbour table (arp_cache).
std::size_t read_room(NeighbourResolver& resolver) {
    std::optional<std::uint32_t> soft;
    std::optional<std::uint32_t> hard;
    std::uint32_t held = 0;
    const bool read = request_dump<ndtmsg>(resolver, RTM_GETNEIGHTBL) &&
                      read_dump(resolver, [&](const nlmsghdr& header, Clock::time_point) {
                          if (header.nlmsg_type != RTM_NEWNEIGHTBL) {
                              return;
                          }
                          const auto* message = static_cast<const ndtmsg*>(NLMSG_DATA(&header));
                          int length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof(ndtmsg)));
                          bool arp = false;
                          std::optional<std::uint32_t> thresh2;
                          std::optional<std::uint32_t> thresh3;
                          std::uint32_t entries = 0;
                          for (const auto* attribute = reinterpret_cast<const rtattr*>(
                                   reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(ndtmsg)));
                               RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                              const auto payload = RTA_PAYLOAD(attribute);
                              if (attribute->rta_type == NDTA_NAME) {
                                  arp = std::string_view(static_cast<const char*>(RTA_DATA(attribute))) == "arp_cache";
                              } else if (attribute->rta_type == NDTA_THRESH2 && payload == sizeof(std::uint32_t)) {
                                  thresh2 = 0;
                                  std::memcpy(&*thresh2, RTA_DATA(attribute), sizeof *thresh2);
                              } else if (attribute->rta_type == NDTA_THRESH3 && payload == sizeof(std::uint32_t)) {
                                  thresh3 = 0;
                                  std::memcpy(&*thresh3, RTA_DATA(attribute), sizeof *thresh3);
                              } else if (attribute->rta_type == NDTA_CONFIG && payload >= sizeof(ndt_config)) {
                                  ndt_config config{};
                                  std::memcpy(&config, RTA_DATA(attribute), sizeof config);
                                  entries = config.ndtc_entries;
                              }
                          }
                          if (arp && message->ndtm_family == AF_INET && thresh2 && thresh3) {
                              soft = thresh2;
                              hard = thresh3;
                              held = entries;
                          }
                      });
    if (!read || !soft || !hard) {
        return unknown_room;
    }
    const std::int64_t room = std::int64_t{*hard} - *soft / 2 - held;
    return static_cast<std::size_t>(std::max<std::int64_t>(room, least_room));
}

// Subscribes to the table's notifications; without them the dumps alone are read.
void open_events(NeighbourResolver& resolver) {
    Descriptor events(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_NEIGH;
    if (events.fd < 0 || ::bind(events.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return;
    }
    ::setsockopt(events.fd, SOL_SOCKET, SO_RCVBUF, &events_buffer, sizeof events_buffer);
    resolver.events = std::move(events);
}

// Appends the entries the kernel reported changing or dropping since the last call.
void drain_events(NeighbourResolver& resolver, std::vector<NeighbourEntry>& entries) {
    if (resolver.events.fd < 0) {
        return;
    }
    for (;;) {
        const ssize_t received =
            ::recv(resolver.events.fd, resolver.buffer.data(), resolver.buffer.size(), MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == ENOBUFS)) {
            continue;  // an overrun lost some: the dump shows what is left of them
        }
        if (received <= 0) {
            return;
        }
        const auto now = Clock::now();
        auto length = static_cast<std::uint32_t>(received);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(resolver.buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == RTM_NEWNEIGH || header->nlmsg_type == RTM_DELNEIGH) {
                take_entry(resolver, *header, now, entries);
            }
        }
    }
}

}  // namespace

NeighbourResolverHandle open_neighbour_resolver() {
    NeighbourResolverHandle resolver(new NeighbourResolver);
    if (!read_links(*resolver) || resolver->links.empty() || !open_ask_socket(*resolver)) {
        return nullptr;
    }
    resolver->table = Descriptor(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (resolver->table.fd < 0 || ::setsockopt(resolver->table.fd, SOL_SOCKET, SO_RCVTIMEO, &dump_receive_limit,
                                               sizeof dump_receive_limit) != 0) {
        return nullptr;
    }
    resolver->buffer.resize(dump_buffer);
    resolver->room = read_room(*resolver);
    open_events(*resolver);
    // Reading the table once proves that it can be read here.
    std::vector<NeighbourEntry> entries;
    if (!read_neighbour_entries(*resolver, entries)) {
        return nullptr;
    }
    return resolver;
}

std::size_t resolution_room(const NeighbourResolver& resolver) {
    return resolver.room;
}

bool can_ask_neighbour(const NeighbourResolver& resolver, Ipv4 address) {
    return may_ask_neighbour(resolver.links, resolver.own_addresses, address.value);
}

AskOutcome ask_neighbour(NeighbourResolver& resolver, Ipv4 address) {
    // The datagram takes the kernel's route; only an on-link one resolves the address itself.
    const std::optional<NeighbourAsk> ask =
        neighbour_ask(resolver.links, resolver.own_addresses, address.value, route_to(resolver, address.value));
    if (!ask) {
        return AskOutcome::Failed;
    }
    resolver.asked_on[address.value] = ask->index;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(ask_port);
    target.sin_addr.s_addr = htonl(address.value);
    for (std::size_t tried = 0;; ++tried) {
        if (tried == resolver.ask_sockets.size()) {
            if (resolver.ask_sockets.size() == max_ask_sockets || !open_ask_socket(resolver)) {
                return AskOutcome::Busy;
            }
            resolver.current_socket = resolver.ask_sockets.size() - 1;
        }
        const int socket = resolver.ask_sockets[resolver.current_socket].fd;
        if (::sendto(socket, nullptr, 0, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            return AskOutcome::Asked;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            return AskOutcome::Failed;
        }
        resolver.current_socket = (resolver.current_socket + 1) % resolver.ask_sockets.size();
    }
}

bool read_neighbour_entries(NeighbourResolver& resolver, std::vector<NeighbourEntry>& entries) {
    drain_events(resolver, entries);
    if (!request_dump<ndmsg>(resolver, RTM_GETNEIGH)) {
        return false;
    }
    return read_dump(resolver, [&](const nlmsghdr& header, Clock::time_point now) {
        if (header.nlmsg_type == RTM_NEWNEIGH) {
            take_entry(resolver, header, now, entries);
        }
    });
}

}  // namespace korvo
