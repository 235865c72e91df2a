// Connecting through the poller's epoll set, on loopback: a listener that completes connections,
// a port where nothing listens, and a listener whose full queue leaves attempts unanswered; and in
// a namespace of the test, addresses the network has no way to.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/runtime.hpp"
#include "platform/tcp_connect.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/run_task.hpp"
#include "support/with_timeout.hpp"

namespace korvo {
namespace {

using asio::ip::tcp;

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

tcp::endpoint loopback(std::uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

struct Connected {
    std::error_code error;
    bool open = false;  // the socket holds the connection
    bool operator==(const Connected&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Connected& connected) {
    return out << connected.error.message() << (connected.open ? ", open" : ", closed");
}

asio::awaitable<Connected> connect_to(tcp::endpoint endpoint, Duration timeout) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const std::error_code error = co_await tcp_connect(&socket, endpoint, timeout);
    std::error_code ignored;
    const bool open = socket.is_open() && socket.remote_endpoint(ignored) == endpoint;
    co_return Connected{error, open};
}

// A listener whose connections complete in its queue without being accepted.
struct Listener {
    asio::io_context context;
    tcp::acceptor acceptor{context, loopback(0)};
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

TEST(TcpConnect, EndsWithTheOutcomeOfTheConnect) {
    Listener listener;
    testing::StalledListener stalled;
    const struct {
        const char* name;
        tcp::endpoint endpoint;
        Connected expected;
    } cases[] = {
        {"listening", loopback(listener.port()), {{}, true}},
        {"refused", loopback(testing::unused_port()), {asio::error::connection_refused, false}},
        {"unanswered", loopback(stalled.port()), {asio::error::timed_out, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::run_task(connect_to(c.endpoint, 300ms)), std::optional(c.expected)) << c.name;
    }
}

// Connects in a namespace of the test whose routes lead nowhere in each of the ways a network can
// say so, and two that fail otherwise. The scanner's end is 10.66.0.1; 10.66.0.2, the other end,
// routes on as a gateway:
//   10.66.1.0/24  an unreachable route of the scanner's own
//   10.99.0.0/24  no route at all
//   10.66.2.0/24  via the gateway, which answers ICMP host unreachable (its unreachable route)
//   10.66.3.0/24  via the gateway, which answers ICMP administratively prohibited (its prohibit route)
//   10.66.4.0/24  via the gateway, which has no route and answers ICMP network unreachable
//   10.66.5.0/24  via the gateway, which drops the packets without a word (its blackhole route)
TEST(TcpConnect, FailsAsUnreachableOnlyWhenTheNetworkSaysThereIsNoWay) {
    auto net = testing::create_linked_namespaces();
    ASSERT_TRUE(net);
    ASSERT_TRUE(net->add_scanner_address("10.66.0.1/24") && net->add_units_address("10.66.0.2/24"));
    ASSERT_TRUE(net->scanner.ip("route add unreachable 10.66.1.0/24"));
    for (const char* routed : {"10.66.2.0/24", "10.66.3.0/24", "10.66.4.0/24", "10.66.5.0/24"}) {
        ASSERT_TRUE(net->scanner.ip(std::string("route add ") + routed + " via 10.66.0.2"));
    }
    // A gateway that routes, and answers every packet it cannot route at once (by default it
    // limits its ICMP answers per sender, which would leave SYN retries to wait for a later one).
    ASSERT_TRUE(testing::run_shell("ip netns exec " + net->units.name +
                                   " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"));
    ASSERT_TRUE(net->units.ip("route add unreachable 10.66.2.0/24") &&
                net->units.ip("route add prohibit 10.66.3.0/24") && net->units.ip("route add blackhole 10.66.5.0/24"));

    const auto at = [](const char* address) { return tcp::endpoint(asio::ip::make_address_v4(address), 80); };
    const struct {
        const char* name;
        tcp::endpoint endpoint;
        Duration timeout;  // long where an answer is expected, so that a slow machine changes nothing
        std::error_code expected;
        bool unreachable;
    } cases[] = {
        {"own unreachable route", at("10.66.1.5"), 30s, asio::error::host_unreachable, true},
        {"no route", at("10.99.0.5"), 30s, asio::error::network_unreachable, true},
        {"gateway: host unreachable", at("10.66.2.5"), 30s, asio::error::host_unreachable, true},
        {"gateway: prohibited", at("10.66.3.5"), 30s, asio::error::host_unreachable, true},
        {"gateway: network unreachable", at("10.66.4.5"), 30s, asio::error::network_unreachable, true},
        {"gateway: silent", at("10.66.5.5"), 300ms, asio::error::timed_out, false},
        {"refused", at("10.66.0.2"), 30s, asio::error::connection_refused, false},
    };
    testing::NamespaceRuntime runtime(net->scanner);
    for (const auto& c : cases) {
        auto connecting =
            asio::co_spawn(asio::make_strand(runtime.context), connect_to(c.endpoint, c.timeout), asio::use_future);
        ASSERT_EQ(connecting.wait_for(60s), std::future_status::ready) << c.name;
        const Connected outcome = connecting.get();
        EXPECT_EQ(outcome, (Connected{c.expected, false})) << c.name;
        EXPECT_EQ(unreachable_error(outcome.error), c.unreachable) << c.name;
    }
}

// The poller keeps one timer for the earliest deadline: a short deadline that comes after a long
// one must still end its connect on time, long before the other.
TEST(TcpConnect, AShortDeadlineAfterALongOneIsKept) {
    testing::StalledListener stalled;
    const auto runtime = start_runtime(2);
    auto slow = asio::co_spawn(task_strand(*runtime), connect_to(loopback(stalled.port()), 1h), asio::use_future);
    std::this_thread::sleep_for(50ms);  // lets the long one wait first; the outcome does not depend on it
    auto quick = asio::co_spawn(task_strand(*runtime), connect_to(loopback(stalled.port()), 200ms), asio::use_future);
    ASSERT_EQ(quick.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(quick.get(), (Connected{asio::error::timed_out, false}));
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
}

// Counts the descriptors open once the runtime's poller exists (it is made by the first connect).
std::size_t descriptors_once_connecting(Runtime& runtime) {
    asio::co_spawn(task_strand(runtime), connect_to(loopback(testing::unused_port()), 10s), asio::use_future)
        .wait_for(30s);
    return open_descriptors();
}

TEST(TcpConnect, AnAbandonedConnectEndsAtOnceAndClosesItsDescriptor) {
    testing::StalledListener stalled;
    const auto runtime = start_runtime(2);
    const std::size_t before = descriptors_once_connecting(*runtime);
    auto abandoned =
        asio::co_spawn(task_strand(*runtime), testing::with_timeout(connect_to(loopback(stalled.port()), 1h), 100ms),
                       asio::use_future);
    ASSERT_EQ(abandoned.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(abandoned.get(), std::nullopt);
    EXPECT_EQ(open_descriptors(), before);
}

asio::awaitable<void> connect_holding(std::shared_ptr<int> token, tcp::endpoint endpoint) {
    co_await connect_to(endpoint, 1h);
    token.reset();
}

// Connects still waiting when the runtime ends are destroyed with it, as Asio's own operations
// are: their coroutines end and their descriptors are closed.
TEST(TcpConnect, WaitsLeftWhenTheRuntimeEndsAreDestroyed) {
    testing::StalledListener stalled;
    const std::size_t before = open_descriptors();
    std::weak_ptr<int> token_left;
    {
        auto runtime = start_runtime(2);
        auto token = std::make_shared<int>(0);
        token_left = token;
        for (int i = 0; i < 5; ++i) {
            asio::co_spawn(task_strand(*runtime), connect_holding(token, loopback(stalled.port())), asio::detached);
        }
        token.reset();
        std::this_thread::sleep_for(100ms);  // lets them start waiting
        EXPECT_FALSE(token_left.expired());
    }
    EXPECT_TRUE(token_left.expired());
    EXPECT_EQ(open_descriptors(), before);
}

enum class Target { Listening, Refused, Unanswered, Abandoned };

// One task's round of connects of every kind, checking each outcome.
asio::awaitable<int> connect_rounds(int task, int rounds, tcp::endpoint listening, tcp::endpoint refused,
                                    tcp::endpoint unanswered) {
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        switch (static_cast<Target>((task + round) % 4)) {
            case Target::Listening: {
                const Connected outcome = co_await connect_to(listening, 10s);
                wrong += outcome == Connected{{}, true} ? 0 : 1;
                break;
            }
            case Target::Refused: {
                const Connected outcome = co_await connect_to(refused, 10s);
                wrong += outcome == Connected{asio::error::connection_refused, false} ? 0 : 1;
                break;
            }
            case Target::Unanswered: {
                const Connected outcome = co_await connect_to(unanswered, 20ms + 1ms * (task % 7));
                wrong += outcome == Connected{asio::error::timed_out, false} ? 0 : 1;
                break;
            }
            case Target::Abandoned: {
                // Abandoned at about the moment its own deadline passes: either may win.
                const auto outcome =
                    co_await testing::with_timeout(connect_to(unanswered, 10ms), 10ms + 1ms * (task % 3));
                wrong += !outcome || *outcome == Connected{asio::error::timed_out, false} ? 0 : 1;
                break;
            }
        }
    }
    co_return wrong;
}

// Many connects of every kind from tasks on strands of their own, as a sweep's workers make them,
// ending at about the same moments. Run under the thread sanitizer too.
TEST(TcpConnect, ManyConnectsOfEveryKindOnThePool) {
    Listener listener;  // its queue holds far more connections than the test makes
    testing::StalledListener stalled;
    const tcp::endpoint refused = loopback(testing::unused_port());
    const auto runtime = start_runtime(4);
    const std::size_t before = descriptors_once_connecting(*runtime);
    std::vector<std::future<int>> tasks;
    tasks.reserve(64);
    for (int task = 0; task < 64; ++task) {
        tasks.push_back(asio::co_spawn(
            task_strand(*runtime),
            connect_rounds(task, 24, loopback(listener.port()), refused, loopback(stalled.port())), asio::use_future));
    }
    for (auto& task : tasks) {
        ASSERT_EQ(task.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(task.get(), 0);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace korvo
