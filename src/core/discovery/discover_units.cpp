#include "core/discovery/discover_units.hpp"

#include <array>
#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "core/discovery/constants.hpp"
#include "core/discovery/ssdp_datagram.hpp"
#include "platform/os_error.hpp"

namespace korvo {
namespace {

using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// Opens the socket of one adapter: multicast leaves through the adapter's own address, and the
// socket is bound there on a port of the system's choice. It joins no group and sets no reuse
// option, so it receives only the unicast answers to its own searches. A larger receive buffer is
// asked for; a refusal of it only leaves the system's default.
asio::error_code open_search_socket(udp::socket& socket, Ipv4 address) {
    const asio::ip::address_v4 local(address.value);
    asio::error_code error;
    socket.open(udp::v4(), error);
    if (!error) {
        asio::error_code ignored;
        socket.set_option(udp::socket::receive_buffer_size(ssdp::socket_receive_buffer), ignored);
        socket.set_option(asio::ip::multicast::outbound_interface(local), error);
    }
    if (!error) {
        socket.set_option(asio::ip::multicast::hops(ssdp::multicast_ttl), error);
    }
    if (!error) {
        socket.bind(udp::endpoint(local, 0), error);
    }
    if (!error) {
        socket.non_blocking(true, error);
    }
    if (error) {
        asio::error_code ignored;
        socket.close(ignored);
    }
    return error;
}

int granted_receive_buffer(const udp::socket& socket) {
    udp::socket::receive_buffer_size granted;
    asio::error_code ignored;
    socket.get_option(granted, ignored);
    return granted.value();
}

// Reads the datagram that is waiting, if any, and reports it when it comes from a unit. False when
// nothing was waiting; any other error loses that one datagram.
bool receive_one(udp::socket& socket, Ipv4 local, ReceiveBuffer& buffer, const std::shared_ptr<ScanSession>& session) {
    udp::endpoint sender;
    asio::error_code error;
    const std::size_t size = socket.receive_from(asio::buffer(buffer), sender, 0, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        return false;
    }
    if (error || size > ssdp::receive_buffer) {
        return true;
    }
    auto find = handle_ssdp_datagram(std::string_view(buffer.data(), size), sender.address());
    if (!find || session->stopped()) {
        return true;
    }
    session->report_found(IdentifyRequest{.address = find->address,
                                          .server_text = std::move(find->server_text),
                                          .fallback_mac = std::move(find->fallback_mac),
                                          .heard_on = local},
                          FindSource::Discovery);
    return true;
}

Clock::time_point search_due(Clock::time_point start, Duration window, int index) {
    return start + window * index / 4;  // 0, W/4, W/2
}

// Three searches at 0, W/4 and W/2, answers read until W. Sleeps until a datagram is waiting or
// the next search or the deadline is due; waiting for readiness rather than for a receive means
// that a datagram arriving as the timer fires is still read on the next pass.
asio::awaitable<void> search_on(udp::socket socket, Duration window, std::shared_ptr<ScanSession> session) {
    // A cancelled wait ends the loop below instead of throwing at the next one.
    co_await asio::this_coro::throw_if_cancelled(false);
    const std::string datagram = search_datagram();
    asio::error_code group_error;  // none: the group is a fixed, valid address
    const udp::endpoint group(asio::ip::make_address_v4(ssdp::group, group_error), ssdp::port);
    asio::error_code unbound;  // none: the socket was bound before the task began
    const Ipv4 local{socket.local_endpoint(unbound).address().to_v4().to_uint()};
    ReceiveBuffer buffer;
    asio::steady_timer timer(socket.get_executor());
    const auto start = Clock::now();
    const auto deadline = start + window;
    int sent = 0;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        if (sent < ssdp::searches && now >= search_due(start, window, sent)) {
            asio::error_code ignored;  // a failed send counts as sent and is not reported
            socket.send_to(asio::buffer(datagram), group, 0, ignored);
            ++sent;
        }
        timer.expires_at(sent < ssdp::searches ? std::min(deadline, search_due(start, window, sent)) : deadline);
        const auto woken =
            co_await (socket.async_wait(udp::socket::wait_read, as_values) || timer.async_wait(as_values));
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            break;  // the caller has abandoned the search
        }
        if (woken.index() == 0) {
            drain_answers(socket, local, buffer, session);
        }
    }
}

}  // namespace

// The socket's buffer is all that holds a burst of answers, and whatever does not fit in it is
// lost: every datagram waiting is read before anything else is done.
void drain_answers(udp::socket& socket, Ipv4 local, ReceiveBuffer& buffer,
                   const std::shared_ptr<ScanSession>& session) {
    for (int read = 0; read < ssdp::drain_limit && receive_one(socket, local, buffer, session); ++read) {
    }
}

namespace {

// Runs one search task per socket side by side and returns when all have ended. Cancelling it
// cancels every task.
asio::awaitable<void> search_all(std::vector<udp::socket> sockets, Duration window,
                                 std::shared_ptr<ScanSession> session) {
    udp::socket socket = std::move(sockets.back());
    sockets.pop_back();
    auto one = search_on(std::move(socket), window, session);
    if (sockets.empty()) {
        co_await std::move(one);
    } else {
        co_await (std::move(one) && search_all(std::move(sockets), window, session));
    }
}

// The searches, ended early by the scan's stop.
asio::awaitable<void> search_until_stopped(std::vector<udp::socket> sockets, Duration window,
                                           std::shared_ptr<ScanSession> session) {
    asio::awaitable<void> searching = search_all(std::move(sockets), window, session);
    asio::awaitable<bool> stopping = wait_for_stop(session->stop_signal(), Clock::time_point::max());
    co_await (std::move(searching) || std::move(stopping));
}

}  // namespace

asio::awaitable<DiscoveryResult> discover_units(std::vector<Ipv4> addresses, Duration window,
                                                std::shared_ptr<ScanSession> session) {
    // One strand for all sockets, so that cancellation reaches each task on its own executor.
    const auto strand = asio::make_strand(co_await asio::this_coro::executor);
    DiscoveryResult result;
    std::vector<udp::socket> sockets;
    for (const Ipv4 address : addresses) {
        udp::socket socket(strand);
        if (const auto error = open_search_socket(socket, address)) {
            result.failures.push_back({address, os_error_text(error)});
        } else {
            result.searched.push_back({address, granted_receive_buffer(socket)});
            sockets.push_back(std::move(socket));
        }
    }
    if (!sockets.empty()) {
        // Ended by the window, a stop, or the caller abandoning the result; either way the sockets
        // are closed and the failures stand.
        co_await asio::co_spawn(strand, search_until_stopped(std::move(sockets), window, std::move(session)),
                                as_values);
    }
    co_return result;
}

}  // namespace korvo
