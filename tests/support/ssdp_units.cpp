/*
 * Plays a set of SSDP units from one background thread. start runs that thread inside the
 * namespace, where it opens the group socket and one socket per unit address, reports through a
 * promise whether that worked, and then loops in answer_searches until the eventfd is written.
 * Searches arrive on the group socket, become timed answers in a queue local to the thread, and
 * leave through send from the unit's own socket. Datagrams heard are shared with the test under
 * the mutex, and the condition variable wakes wait_for_searches.
 */
#include "support/ssdp_units.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>

#include "core/discovery/constants.hpp"

namespace korvo::testing {
namespace {

// A UDP payload over IPv4 is at most 65,507 bytes, so a buffer of this size cuts none short.
constexpr std::size_t largest_datagram = 65536;

sockaddr_in socket_address(Ipv4 address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.value);
    result.sin_port = htons(port);
    return result;
}

// A socket belongs to the network namespace of the thread that creates it, so this has to run
// after enter_namespace. A failure is reported and gives -1, with nothing left open.
int bound_socket(Ipv4 address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = socket_address(address, port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ADD_FAILURE() << "cannot bind " << format_ipv4(address) << ":" << port << ": " << strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// The group socket is bound to the group address itself, so that the units' own sockets can use
// port 1900 on their addresses beside it.
int group_listener(Ipv4 group_interface) {
    const Ipv4 group = *parse_ipv4(ssdp::group);
    const int fd = bound_socket(group, ssdp::port);
    if (fd < 0) {
        return -1;
    }
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(group.value);
    membership.imr_interface.s_addr = htonl(group_interface.value);
    const int on = 1;
    // The last two options make the kernel attach the destination address and the TTL to each
    // datagram as control messages, which is where receive finds them.
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0) {
        ADD_FAILURE() << "cannot join the group: " << strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

std::optional<HeardDatagram> receive(int fd) {
    std::string bytes(largest_datagram, '\0');
    sockaddr_in sender{};
    std::array<char, 256> control{};
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = recvmsg(fd, &message, 0);
    if (size < 0) {
        return std::nullopt;
    }
    HeardDatagram heard;
    heard.at = std::chrono::steady_clock::now();
    bytes.resize(static_cast<std::size_t>(size));
    heard.bytes = std::move(bytes);
    heard.sender = asio::ip::udp::endpoint(asio::ip::address_v4(ntohl(sender.sin_addr.s_addr)), ntohs(sender.sin_port));
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // The payload of a control message is copied out because its alignment for the type is
            // not guaranteed.
            std::memcpy(&info, CMSG_DATA(item), sizeof info);
            heard.destination = Ipv4{ntohl(info.ipi_addr.s_addr)};
        } else if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_TTL) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(item), sizeof ttl);
            heard.ttl = ttl;
        }
    }
    return heard;
}

bool is_search(const std::string& bytes) {
    return bytes.starts_with("M-SEARCH ");
}

// One unit's answers to one search, due at a time of the unit's choosing.
struct DueAnswer {
    std::size_t unit;
    asio::ip::udp::endpoint searcher;
};

// One pass waits for a datagram, the stop event or the earliest due answer, queues the answers to
// a new search, sends what is due and only then records the datagram. An interrupted poll goes on
// to the sending step, as a timeout does.
void answer_searches(SsdpSimulator& simulator) {
    using Clock = std::chrono::steady_clock;
    std::array<pollfd, 2> watched{pollfd{simulator.group_socket, POLLIN, 0}, pollfd{simulator.stop_event, POLLIN, 0}};
    std::multimap<Clock::time_point, DueAnswer> due;  // answers of every search heard, interleaved
    for (;;) {
        int wait_ms = -1;
        if (!due.empty()) {
            const auto until = due.begin()->first - Clock::now();
            // An overdue answer gives 0 rather than a negative number, which poll would take as
            // waiting without limit; rounding up avoids spinning through the last part of a
            // millisecond.
            wait_ms = static_cast<int>(std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(until).count()));
        }
        const int ready = poll(watched.data(), watched.size(), wait_ms);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
            return;
        }
        std::optional<HeardDatagram> heard;
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            heard = receive(simulator.group_socket);
            if (heard && is_search(heard->bytes)) {
                const auto count = simulator.units.size();
                for (std::size_t i = 0; i < count; ++i) {
                    // With a spread of 300 ms and three units the answers fall due 0, 100 and 200
                    // ms after the search. Without a spread all three times are equal, and the
                    // multimap keeps equal keys in insertion order, so the units answer in list
                    // order.
                    due.emplace(heard->at + simulator.spread * static_cast<long>(i) / static_cast<long>(count),
                                DueAnswer{i, heard->sender});
                }
            }
        }
        const auto now = Clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            const auto& unit = simulator.units[due.begin()->second.unit];
            for (const auto& answer : unit.answers) {
                simulator.send(unit.address, due.begin()->second.searcher, answer);
            }
            due.erase(due.begin());
        }
        // With no spread, the answers have therefore been handed to the sockets before
        // wait_for_searches can count the search.
        if (heard) {  // recorded once the answers that were due at once have left
            {
                std::lock_guard lock(simulator.mutex);
                simulator.heard_datagrams.push_back(std::move(*heard));
            }
            simulator.changed.notify_all();
        }
    }
}

}  // namespace

std::string notify(std::string_view usn, std::string_view nts) {
    return "NOTIFY * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "NT: " +
           std::string(ssdp::service_type) +
           "\r\n"
           "NTS: " +
           std::string(nts) +
           "\r\n"
           "SERVER: Linux/4.14 UPnP/1.1 Korvo37/1.0\r\n"
           "USN: " +
           std::string(usn) + "\r\n\r\n";
}

std::string foreign_response(std::string_view location_host) {
    return "HTTP/1.1 200 OK\r\n"
           "LOCATION: http://" +
           std::string(location_host) +
           ":49152/description.xml\r\n"
           "SERVER: Linux UPnP/1.0 Renderer/2.1\r\n"
           "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
           "USN: uuid:5f9ec1b3-ed59-4900-a1ab-0123456789ab::urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n";
}

SimulatedUnit korvo_unit(Ipv4 address, std::string_view mac_digits, std::string_view server) {
    // The location names an address nobody has: discovery must use the sender's address.
    return SimulatedUnit{address, {search_response(unit_usn(mac_digits), server, "192.0.2.1")}};
}

std::unique_ptr<SsdpSimulator> SsdpSimulator::start(const NetNamespace& ns, Ipv4 group_interface,
                                                    std::vector<SimulatedUnit> units,
                                                    std::chrono::milliseconds spread) {
    auto simulator = std::make_unique<SsdpSimulator>();
    simulator->units = std::move(units);
    simulator->spread = spread;
    simulator->stop_event = eventfd(0, EFD_CLOEXEC);
    std::promise<bool> ready;
    auto started = ready.get_future();
    // ns and ready are captured by reference, so the thread uses neither after set_value, which
    // lets start return; state stays valid because the destructor joins the thread.
    simulator->thread = std::thread([&ns, &ready, group_interface, state = simulator.get()] {
        if (!enter_namespace(ns)) {
            ready.set_value(false);
            return;
        }
        state->group_socket = group_listener(group_interface);
        bool ok = state->group_socket >= 0;
        for (const auto& unit : state->units) {
            // Entries that share an address share its socket, since a second bind to the same
            // address and port would fail.
            if (state->unit_sockets.contains(unit.address.value)) {
                continue;
            }
            const int fd = bound_socket(unit.address, ssdp::port);
            // A failure does not stop the loop, so each address that cannot be bound is reported;
            // the -1 stored for it is skipped by the destructor.
            ok = ok && fd >= 0;
            state->unit_sockets[unit.address.value] = fd;
        }
        ready.set_value(ok);
        if (ok) {
            answer_searches(*state);
        }
    });
    if (!started.get()) {
        return nullptr;  // the destructor joins the thread and closes what was opened
    }
    return simulator;
}

// The order matters: the event ends the loop, the join waits for that, and only then are the
// descriptors closed, so the thread never polls a closed one. The event stays readable even when
// it is written before the thread first polls.
SsdpSimulator::~SsdpSimulator() {
    if (stop_event >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(stop_event, &one, sizeof one);
    }
    if (thread.joinable()) {
        thread.join();
    }
    for (const int fd : {group_socket, stop_event}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (const auto& [address, fd] : unit_sockets) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::vector<HeardDatagram> SsdpSimulator::heard() const {
    std::lock_guard lock(mutex);
    return heard_datagrams;
}

std::map<asio::ip::udp::endpoint, int> SsdpSimulator::searches_by_sender() const {
    std::map<asio::ip::udp::endpoint, int> counts;
    std::lock_guard lock(mutex);
    for (const auto& datagram : heard_datagrams) {
        if (is_search(datagram.bytes)) {
            ++counts[datagram.sender];
        }
    }
    return counts;
}

bool SsdpSimulator::wait_for_searches(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex);
    // The condition is tested before waiting, so searches already heard count and may end the wait
    // at once; at the limit the result is that of a last test.
    return changed.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(heard_datagrams.begin(), heard_datagrams.end(),
                                                      [](const HeardDatagram& d) { return is_search(d.bytes); })) >=
               count;
    });
}

// Runs on the simulator's thread and may run on a test's at the same time, without the mutex:
// unit_sockets is filled before start returns and not changed here afterwards. The target must be
// IPv4, as to_v4 throws otherwise. True means the system took the whole datagram, not that it
// arrived.
bool SsdpSimulator::send(Ipv4 from, const asio::ip::udp::endpoint& to, const std::string& bytes) const {
    const auto socket = unit_sockets.find(from.value);
    if (socket == unit_sockets.end() || socket->second < 0) {
        ADD_FAILURE() << "no simulated unit at " << format_ipv4(from);
        return false;
    }
    const sockaddr_in target = socket_address(Ipv4{to.address().to_v4().to_uint()}, to.port());
    const auto sent = sendto(socket->second, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                             sizeof target);
    return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace korvo::testing
