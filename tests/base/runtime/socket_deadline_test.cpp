// The deadline on a connected pair of loopback sockets, on a strand of a two-thread runtime as the
// product runs it.

#include <array>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/socket_deadline.hpp"
#include "support/run_task.hpp"

namespace korvo {
namespace {

using asio::ip::tcp;

struct ReadOutcome {
    bool aborted = false;
    std::string received;
    bool expired = false;
    bool operator==(const ReadOutcome&) const = default;
};

struct SocketPair {
    tcp::socket client;
    tcp::socket server;
};

asio::awaitable<SocketPair> connected_pair() {
    const auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(executor);
    co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);
    co_return SocketPair{std::move(client), std::move(server)};
}

asio::awaitable<void> send_after(tcp::socket socket, Duration pause, std::string bytes) {
    asio::steady_timer timer(socket.get_executor(), pause);
    co_await timer.async_wait(as_values);
    co_await asio::async_write(socket, asio::buffer(bytes), as_values);
    // Held open a little longer, so that the reader sees the bytes and not the end of stream.
    timer.expires_after(pause);
    co_await timer.async_wait(as_values);
}

asio::awaitable<ReadOutcome> read_once(tcp::socket* socket, const SocketDeadline* deadline) {
    std::array<char, 16> area{};
    const auto [error, received] = co_await socket->async_read_some(asio::buffer(area), as_values);
    co_return ReadOutcome{error == asio::error::operation_aborted, std::string(area.data(), received),
                          deadline_expired(*deadline)};
}

// The peer answers after answer_after; the deadline allows limit.
asio::awaitable<ReadOutcome> read_within(Duration limit, Duration answer_after) {
    SocketPair pair = co_await connected_pair();
    asio::co_spawn(pair.server.get_executor(), send_after(std::move(pair.server), answer_after, "x"), asio::detached);
    SocketDeadline deadline(pair.client);
    arm_deadline(deadline, limit);
    co_return co_await read_once(&pair.client, &deadline);
}

TEST(SocketDeadline, CancelsWhatTheSocketWaitsForWhenItPasses) {
    const ReadOutcome cancelled{true, "", true};
    const ReadOutcome answered{false, "x", false};
    EXPECT_EQ(testing::run_task(read_within(50ms, 1h), 10s), cancelled);
    EXPECT_EQ(testing::run_task(read_within(1h, 50ms), 10s), answered);
}

// The first phase expires while this coroutine holds the strand, so that its handler is queued
// behind it and runs only in the second phase, during the read.
asio::awaitable<ReadOutcome> read_after_a_stale_expiry() {
    SocketPair pair = co_await connected_pair();
    SocketDeadline deadline(pair.client);
    arm_deadline(deadline, 1ns);
    std::this_thread::sleep_for(100ms);
    arm_deadline(deadline, 1h);
    asio::co_spawn(pair.server.get_executor(), send_after(std::move(pair.server), 200ms, "x"), asio::detached);
    co_return co_await read_once(&pair.client, &deadline);
}

TEST(SocketDeadline, AnExpiryOfAnEarlierPhaseCancelsNothing) {
    const ReadOutcome answered{false, "x", false};
    EXPECT_EQ(testing::run_task(read_after_a_stale_expiry(), 10s), answered);
}

// The socket and its deadline go with this frame while the expiry's handler is still queued.
asio::awaitable<void> leave_with_an_expiry_queued() {
    SocketPair pair = co_await connected_pair();
    SocketDeadline deadline(pair.client);
    arm_deadline(deadline, 1ns);
    std::this_thread::sleep_for(100ms);
}

asio::awaitable<bool> outlive_a_queued_expiry() {
    co_await leave_with_an_expiry_queued();
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    co_await timer.async_wait(as_values);  // the handler runs meanwhile and must touch nothing
    co_return true;
}

TEST(SocketDeadline, AHandlerQueuedWhenTheOwnerHasGoneTouchesNothing) {
    EXPECT_EQ(testing::run_task(outlive_a_queued_expiry(), 10s), true);
}

}  // namespace
}  // namespace korvo
