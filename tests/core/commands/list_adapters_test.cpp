// The list_adapters answer in a namespace built by the test, with real interfaces of several kinds.

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/commands/adapter_json.hpp"
#include "support/netns.hpp"

namespace korvo {
namespace {

// Creates a tun device in the calling thread's namespace and holds it open, which gives it a
// carrier; -1 on failure.
int open_tun(const char* name) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct HeldTun {
    int fd = -1;
    ~HeldTun() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// A veth pair inside one namespace with both ends up; the first end gets the addresses.
bool add_link(const testing::NetNamespace& ns, const std::string& name, const std::vector<std::string>& addresses) {
    bool ok = ns.ip("link add " + name + " type veth peer name " + name + "p") && ns.ip("link set " + name + " up") &&
              ns.ip("link set " + name + "p up");
    for (const auto& address : addresses) {
        ok = ok && ns.ip("addr add " + address + " dev " + name);
    }
    return ok;
}

// The interfaces, in the order they are created (which is the order the system reports them):
//   lan0     192.168.50.10/24, 169.254.1.1/16, 192.168.50.20/24; the default route leaves from .20
//   wan0     203.0.113.7/24, a public network
//   big0     10.20.30.40/16, a large network
//   br-lan   192.168.70.1/24, a bridge with one port: virtual by its name
//   uplink0  10.8.0.1/24, a tun device (point-to-point), held open so that it has a carrier
//   cgnat0   100.72.1.5/24, in the shared address space
//   off0     192.168.80.1/24, switched off
//   lonely0  192.168.90.1/24, switched on but its peer is off: no carrier
//   idle0    192.168.91.1/24, a tun device nobody holds open: no carrier
TEST(ListAdapters, ListsTheUsableAddressesOfANamespaceBestFirst) {
    auto ns = testing::create_namespace();
    ASSERT_TRUE(ns);
    HeldTun tun;
    ASSERT_TRUE(add_link(*ns, "lan0", {"192.168.50.10/24", "169.254.1.1/16", "192.168.50.20/24"}));
    ASSERT_TRUE(add_link(*ns, "wan0", {"203.0.113.7/24"}));
    ASSERT_TRUE(add_link(*ns, "big0", {"10.20.30.40/16"}));
    ASSERT_TRUE(ns->ip("link add br-lan type bridge") && add_link(*ns, "port0", {}) &&
                ns->ip("link set port0 master br-lan") && ns->ip("link set br-lan up") &&
                ns->ip("addr add 192.168.70.1/24 dev br-lan"));
    tun.fd = testing::run_in(*ns, [] { return open_tun("uplink0"); });
    ASSERT_GE(tun.fd, 0) << "cannot create a tun device";
    ASSERT_TRUE(ns->ip("link set uplink0 up") && ns->ip("addr add 10.8.0.1/24 dev uplink0"));
    ASSERT_TRUE(add_link(*ns, "cgnat0", {"100.72.1.5/24"}));
    ASSERT_TRUE(add_link(*ns, "off0", {"192.168.80.1/24"}) && ns->ip("link set off0 down"));
    ASSERT_TRUE(add_link(*ns, "lonely0", {"192.168.90.1/24"}) && ns->ip("link set lonely0p down"));
    ASSERT_TRUE(ns->ip("tuntap add mode tun name idle0") && ns->ip("link set idle0 up") &&
                ns->ip("addr add 192.168.91.1/24 dev idle0"));
    ASSERT_TRUE(ns->ip("route add default via 192.168.50.1 dev lan0 src 192.168.50.20"));

    const auto listed = testing::run_in(*ns, [] { return nlohmann::ordered_json(list_adapters()); });

    const auto expected = nlohmann::ordered_json::parse(R"([
        {"name":"lan0","ip":"192.168.50.20","prefix":24,
         "range":{"first":"192.168.50.1","last":"192.168.50.254","count":254},"note":null,"isVirtual":false},
        {"name":"lan0","ip":"192.168.50.10","prefix":24,
         "range":{"first":"192.168.50.1","last":"192.168.50.254","count":254},"note":null,"isVirtual":false},
        {"name":"big0","ip":"10.20.30.40","prefix":16,
         "range":{"first":"10.20.30.1","last":"10.20.30.254","count":254},
         "note":"large /16 network, pre-filled with this /24","isVirtual":false},
        {"name":"wan0","ip":"203.0.113.7","prefix":24,
         "range":{"first":"203.0.113.1","last":"203.0.113.254","count":254},"note":null,"isVirtual":false},
        {"name":"br-lan","ip":"192.168.70.1","prefix":24,
         "range":{"first":"192.168.70.1","last":"192.168.70.254","count":254},
         "note":"VPN or virtual adapter","isVirtual":true},
        {"name":"uplink0","ip":"10.8.0.1","prefix":24,
         "range":{"first":"10.8.0.1","last":"10.8.0.254","count":254},
         "note":"VPN or virtual adapter","isVirtual":true},
        {"name":"cgnat0","ip":"100.72.1.5","prefix":24,
         "range":{"first":"100.72.1.1","last":"100.72.1.254","count":254},
         "note":"VPN or virtual adapter","isVirtual":true}
    ])");
    EXPECT_EQ(listed, expected) << listed.dump(2);

    // The headless scanner gives the page's answer for the same namespace.
    const auto scanner = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvo37-scan";
    if (!std::filesystem::exists(scanner)) {
        GTEST_SKIP() << scanner << " is not built";
    }
    const auto output =
        testing::shell_output("ip netns exec " + ns->name + " " + scanner.string() + " call list_adapters");
    ASSERT_TRUE(output);
    EXPECT_EQ(nlohmann::ordered_json::parse(*output, nullptr, false), nlohmann::ordered_json({{"ok", expected}}))
        << *output;
}

TEST(ListAdapters, ANamespaceWithOnlyLoopbackHasNoAdapters) {
    auto ns = testing::create_namespace();
    ASSERT_TRUE(ns);
    const auto listed = testing::run_in(*ns, [] { return list_adapters().size(); });
    EXPECT_EQ(listed, 0u);
}

}  // namespace
}  // namespace korvo
