#pragma once
// Simulated SSDP units for tests, living in a network namespace of the test: they hear the
// M-SEARCH datagrams sent to 239.255.255.250:1900 on their interface, count them per searching
// socket, and answer each one by unicast from their own addresses, as units do. Several units can
// share one interface, each with an address of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/ip/udp.hpp>

#include "base/common/ipv4.hpp"
#include "support/netns.hpp"
#include "support/ssdp_texts.hpp"

namespace korvo::testing {

// A NOTIFY for the service type with the given NTS (ssdp:alive or ssdp:byebye).
std::string notify(std::string_view usn, std::string_view nts);

// The answer of another kind of SSDP device (a media renderer).
std::string foreign_response(std::string_view location_host);

// One simulated unit or other device: the address it answers from (an address of the units'
// interface) and the datagrams it sends to the searcher for every search it hears.
struct SimulatedUnit {
    Ipv4 address;
    std::vector<std::string> answers;
};

// A unit of the family that answers every search with one search response.
SimulatedUnit korvo_unit(Ipv4 address, std::string_view mac_digits, std::string_view server);

// One datagram the simulator heard on the group.
struct HeardDatagram {
    asio::ip::udp::endpoint sender;
    Ipv4 destination;  // the IP destination, 239.255.255.250 for a search
    int ttl = -1;      // as it arrived; veth links do not decrement it
    std::string bytes;
    std::chrono::steady_clock::time_point at;
};

struct SsdpSimulator {
    // Listens on the group on the interface that has `group_interface` (one of the units'
    // addresses) and answers for `units`; the thread lives in `ns`. Nullptr (and a test failure)
    // when a socket cannot be set up.
    // With a spread, the answers to one search leave evenly over that time, as units pick their
    // delay within MX; without one, all at once.
    static std::unique_ptr<SsdpSimulator> start(const NetNamespace& ns, Ipv4 group_interface,
                                                std::vector<SimulatedUnit> units,
                                                std::chrono::milliseconds spread = std::chrono::milliseconds(0));
    ~SsdpSimulator();  // stops the thread and closes the sockets

    // Every datagram heard so far, in arrival order.
    std::vector<HeardDatagram> heard() const;
    // M-SEARCH datagrams heard so far, counted by the socket (address and port) that sent them.
    std::map<asio::ip::udp::endpoint, int> searches_by_sender() const;
    // Waits until at least `count` M-SEARCH datagrams have been heard, or the limit has passed.
    bool wait_for_searches(std::size_t count, std::chrono::milliseconds limit) const;
    // Sends bytes by unicast from one unit's address (it must be one of `units`) to `to`, for
    // example a NOTIFY to a searcher's socket.
    bool send(Ipv4 from, const asio::ip::udp::endpoint& to, const std::string& bytes) const;

    std::vector<SimulatedUnit> units;
    std::chrono::milliseconds spread{0};
    int group_socket = -1;                      // joined to the group, hears the searches
    std::map<std::uint32_t, int> unit_sockets;  // by unit address, each bound to it
    int stop_event = -1;                        // an eventfd that ends the thread
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<HeardDatagram> heard_datagrams;  // guarded by mutex
    std::thread thread;
};

}  // namespace korvo::testing
