// Discovery's sockets on Windows: the multicast interface and time-to-live options are taken, and
// an address of no adapter fails with the system's text.

#include <winsock2.h>

#include <future>
#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/runtime.hpp"
#include "core/discovery/discover_units.hpp"

namespace korvo {
namespace {

asio::awaitable<UnitIdentity> no_identity(IdentifyRequest, ProbeSettings) {
    co_return UnitIdentity{};
}

TEST(WindowsSearchSockets, AnAddressOfNoAdapterIsOneFailureWithTheSystemsText) {
    const auto runtime = start_runtime(2);
    auto session = make_scan_session(ProbeSettings{}, make_stop_signal(), EventSink{}, runtime->context.get_executor(),
                                     no_identity);
    // 192.0.2.0/24 is reserved for documentation: no machine has it.
    const std::vector<Ipv4> addresses = {*parse_ipv4("192.0.2.77"), *parse_ipv4("127.0.0.1")};
    auto call = asio::co_spawn(task_executor(runtime->context.get_executor()),
                               discover_units(addresses, 300ms, session), asio::use_future);
    ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
    const auto failures = call.get().failures;

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(format_ipv4(failures[0].address), "192.0.2.77");
    // Which step refuses the address, and so the Winsock code (WSAEADDRNOTAVAIL at the bind,
    // WSAEINVAL at the multicast interface), differs between Windows versions and wine.
    const std::string& error = failures[0].error;
    const auto code_at = error.rfind(" (os error ");
    ASSERT_NE(code_at, std::string::npos) << error;
    EXPECT_GT(code_at, 0u) << error;
    const int code = std::stoi(error.substr(code_at + 11));
    EXPECT_TRUE(code == WSAEADDRNOTAVAIL || code == WSAEINVAL) << error;
    EXPECT_EQ(error.substr(code_at), " (os error " + std::to_string(code) + ")");
}

}  // namespace
}  // namespace korvo
