// The reading of GetAdaptersAddresses' list, on lists built by hand, and the real call.

#include "platform/windows/adapter_addresses.hpp"

#include <algorithm>
#include <deque>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/adapters/adapter.hpp"
#include "core/commands/adapter_json.hpp"

namespace korvo {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// InterfaceAddress and not in the unnamed one below. The prefix is widened to int because a
// std::uint8_t would be streamed as a character.
void PrintTo(const InterfaceAddress& item, std::ostream* out) {
    *out << '"' << item.name << "\" " << (item.ipv4 ? format_ipv4(*item.ipv4) : "IPv6") << '/' << int{item.prefix}
         << (item.up ? " up" : " down") << (item.point_to_point ? " point-to-point" : "");
}

namespace {

// Owns the records of a hand-built adapter list and links them as the system does.
struct AdapterList {
    // The records point at each other, so they must not move once linked. A deque keeps references
    // to its elements valid across emplace_back, where a vector could reallocate and leave them
    // dangling. A copy of the list would still point into the original.
    std::deque<IP_ADAPTER_ADDRESSES> adapters;
    std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicasts;
    std::deque<sockaddr_in> ipv4s;
    std::deque<sockaddr_in6> ipv6s;
    // FriendlyName points into these strings. A short string may keep its characters inside the
    // object itself, so the string objects must stay in place too.
    std::deque<std::wstring> names;

    // Appends an adapter, to which the following add_ipv4 and add_ipv6_link_local calls attach
    // their addresses. The returned reference lets a test set further fields, such as IfIndex.
    IP_ADAPTER_ADDRESSES& add_adapter(std::wstring name, IFTYPE type, IF_OPER_STATUS status) {
        IP_ADAPTER_ADDRESSES& adapter = adapters.emplace_back();
        adapter.FriendlyName = names.emplace_back(std::move(name)).data();
        adapter.IfType = type;
        adapter.OperStatus = status;
        // The new record is already in the deque, so its predecessor is at size minus two; the
        // first adapter has none. Next of the last record stays null from value-initialisation and
        // ends the list.
        if (adapters.size() > 1) {
            adapters[adapters.size() - 2].Next = &adapter;
        }
        return adapter;
    }

    // Attaches the address to the adapter added last, so add_adapter must have been called before:
    // back() on an empty deque is undefined.
    void link(IP_ADAPTER_UNICAST_ADDRESS& unicast, SOCKADDR* address, int length) {
        unicast.Address.lpSockaddr = address;
        unicast.Address.iSockaddrLength = length;
        IP_ADAPTER_ADDRESSES& adapter = adapters.back();
        // Walks the places that hold a pointer rather than the records, so an empty chain and the
        // end of a longer one are handled alike. Appending at the end keeps the order of the
        // calls, which the expected vectors rely on.
        IP_ADAPTER_UNICAST_ADDRESS** last = &adapter.FirstUnicastAddress;
        while (*last != nullptr) {
            last = &(*last)->Next;
        }
        *last = &unicast;
    }

    // The text must be a valid address, as the parse result is dereferenced unchecked. The parsed
    // value is in host order and sockaddr_in wants network order, hence htonl.
    void add_ipv4(const char* text, std::uint8_t prefix, IP_DAD_STATE state = IpDadStatePreferred) {
        sockaddr_in& address = ipv4s.emplace_back();
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(parse_ipv4(text)->value);
        IP_ADAPTER_UNICAST_ADDRESS& unicast = unicasts.emplace_back();
        unicast.OnLinkPrefixLength = prefix;
        unicast.DadState = state;
        link(unicast, reinterpret_cast<SOCKADDR*>(&address), sizeof address);
    }

    // Only the leading bytes fe80 are set, the rest stay zero: enough for an address of the IPv6
    // link-local range.
    void add_ipv6_link_local() {
        sockaddr_in6& address = ipv6s.emplace_back();
        address.sin6_family = AF_INET6;
        address.sin6_addr.s6_addr[0] = 0xfe;
        address.sin6_addr.s6_addr[1] = 0x80;
        IP_ADAPTER_UNICAST_ADDRESS& unicast = unicasts.emplace_back();
        unicast.OnLinkPrefixLength = 64;
        unicast.DadState = IpDadStatePreferred;
        link(unicast, reinterpret_cast<SOCKADDR*>(&address), sizeof address);
    }

    // An empty list is a null pointer, which front() on an empty deque could not give.
    const IP_ADAPTER_ADDRESSES* first() const { return adapters.empty() ? nullptr : &adapters.front(); }
};

InterfaceAddress v4(std::string name, const char* ip, std::uint8_t prefix, bool up, bool point_to_point = false) {
    return {std::move(name), parse_ipv4(ip), prefix, up, point_to_point};
}

// Checks both what is dropped and what is kept with a flag. Tentative, duplicate and invalid
// addresses vanish, while an adapter that is down stays with up set to false. PPP and tunnel
// adapters are marked point-to-point, and one without addresses yields no entry.
TEST(WindowsAdapterAddresses, KeepsCompletedAddressesWithTheirAdaptersState) {
    AdapterList list;
    list.add_adapter(L"Ethernet \u2013 B\u00fcro \u6771\u4eac", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp);
    list.add_ipv4("192.168.1.20", 24);
    list.add_ipv4("192.168.1.21", 24, IpDadStateTentative);  // still being checked
    list.add_ipv4("192.168.1.22", 24, IpDadStateDuplicate);  // another host has it
    list.add_ipv4("192.168.1.23", 24, IpDadStateInvalid);
    list.add_ipv6_link_local();
    list.add_ipv4("10.1.2.3", 16, IpDadStateDeprecated);  // still usable, no longer preferred
    list.add_adapter(L"Wi-Fi", IF_TYPE_IEEE80211, IfOperStatusDown);
    list.add_ipv4("172.16.0.9", 20);
    list.add_adapter(L"Dial-up", IF_TYPE_PPP, IfOperStatusUp);
    list.add_ipv4("100.64.1.1", 32);
    list.add_adapter(L"Office", IF_TYPE_TUNNEL, IfOperStatusUp);
    list.add_ipv4("10.8.0.2", 24);
    list.add_adapter(L"Bluetooth", IF_TYPE_IEEE80211, IfOperStatusUp);  // no address at all

    // The same name as UTF-8 bytes: the dash U+2013 becomes E2 80 93 and U+00FC becomes C3 BC.
    const std::string ethernet = "Ethernet \xE2\x80\x93 B\xC3\xBCro \xE6\x9D\xB1\xE4\xBA\xAC";
    // The comparison includes order: adapters as listed, and addresses as chained within each. The
    // IPv6 entry carries no address and prefix 0, although its record says 64.
    EXPECT_EQ(interface_addresses(list.first()),
              (std::vector<InterfaceAddress>{v4(ethernet, "192.168.1.20", 24, true),
                                             {ethernet, std::nullopt, 0, true, false},
                                             v4(ethernet, "10.1.2.3", 16, true),
                                             v4("Wi-Fi", "172.16.0.9", 20, false),
                                             v4("Dial-up", "100.64.1.1", 32, true, true),
                                             v4("Office", "10.8.0.2", 24, true, true)}));
    EXPECT_TRUE(interface_addresses(nullptr).empty());
}

// Runs the Windows reading through the shared ordering and JSON. Ethernet, which holds the address
// passed to order_adapters, comes before Office although it is listed later; the 169.254 and
// loopback addresses do not appear.
TEST(WindowsAdapterAddresses, FeedTheAdapterListingAsOnEverySystem) {
    AdapterList list;
    list.add_adapter(L"Office", IF_TYPE_TUNNEL, IfOperStatusUp);  // a tunnel is virtual whatever its name
    list.add_ipv4("10.8.0.2", 24);
    list.add_adapter(L"Ethernet", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp);
    list.add_ipv4("192.168.1.20", 24);
    list.add_ipv4("169.254.7.7", 16);
    list.add_adapter(L"Loopback Pseudo-Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, IfOperStatusUp);
    list.add_ipv4("127.0.0.1", 8);

    const auto listed = order_adapters(interface_addresses(list.first()), parse_ipv4("192.168.1.20"));
    // The whole text is compared, so the order of the fields counts as well. A /24 has 256
    // addresses, and without the first and last the range is .1 to .254, a count of 254.
    EXPECT_EQ(nlohmann::ordered_json(listed).dump(),
              R"([{"name":"Ethernet","ip":"192.168.1.20","prefix":24,)"
              R"("range":{"first":"192.168.1.1","last":"192.168.1.254","count":254},"note":null,"isVirtual":false},)"
              R"({"name":"Office","ip":"10.8.0.2","prefix":24,)"
              R"("range":{"first":"10.8.0.1","last":"10.8.0.254","count":254},"note":"VPN or virtual adapter",)"
              R"("isVirtual":true}])");
}

NeighbourLink link(std::uint32_t index, const char* own, std::uint32_t mask) {
    const std::uint32_t address = parse_ipv4(own)->value;
    return {index, address, address & mask, mask};
}

TEST(WindowsAdapterAddresses, NeighboursAreAskedOnlyOnTheLinksOfUpAdaptersThatResolve) {
    AdapterList list;
    // The index is what ties a link to its adapter; both Ethernet links below are expected with
    // index 4.
    list.add_adapter(L"Ethernet", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp).IfIndex = 4;
    list.add_ipv4("192.168.1.20", 24);
    list.add_ipv4("192.168.1.21", 24, IpDadStateTentative);  // not the machine's yet
    list.add_ipv6_link_local();
    list.add_ipv4("10.0.0.5", 31);
    list.add_ipv4("10.0.9.9", 32);  // no neighbours
    list.add_adapter(L"Wi-Fi", IF_TYPE_IEEE80211, IfOperStatusUp).IfIndex = 7;
    list.add_ipv4("172.16.3.9", 20);
    list.add_adapter(L"Cable unplugged", IF_TYPE_ETHERNET_CSMACD, IfOperStatusDown).IfIndex = 8;
    list.add_ipv4("192.168.50.2", 24);
    list.add_adapter(L"Office", IF_TYPE_TUNNEL, IfOperStatusUp).IfIndex = 9;
    list.add_ipv4("10.8.0.2", 24);
    list.add_adapter(L"Dial-up", IF_TYPE_PPP, IfOperStatusUp).IfIndex = 10;
    list.add_ipv4("100.64.1.1", 24);
    list.add_adapter(L"Loopback Pseudo-Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, IfOperStatusUp).IfIndex = 1;
    list.add_ipv4("127.0.0.1", 8);

    const std::vector<NeighbourLink> links = neighbour_links(list.first());
    EXPECT_EQ(links, (std::vector<NeighbourLink>{link(4, "192.168.1.20", 0xFFFFFF00U), link(4, "10.0.0.5", 0xFFFFFFFEU),
                                                 link(7, "172.16.3.9", 0xFFFFF000U)}));
    const std::vector<std::uint32_t> own = own_ipv4_addresses(list.first());
    const struct {
        const char* address;
        bool asked;
    } cases[] = {
        {"192.168.1.77", true},   {"192.168.1.1", true},
        {"192.168.1.254", true},  {"192.168.1.20", false},  // the machine's own
        {"192.168.1.0", false},                             // the network's own address
        {"192.168.1.255", false},                           // its broadcast address
        {"192.168.1.21", true},                             // tentative: not the machine's yet
        {"10.0.0.4", true},                                 // a /31 has no network or broadcast address
        {"10.0.0.5", false},      {"172.16.15.255", false},
        {"172.16.0.1", true},     {"192.168.50.9", false},  // the adapter is down
        {"10.8.0.7", false},      {"100.64.1.7", false},
        {"127.0.0.2", false},     {"10.0.9.10", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_ask_neighbour(links, own, parse_ipv4(c.address)->value), c.asked) << c.address;
    }
    EXPECT_TRUE(neighbour_links(nullptr).empty());
}

TEST(WindowsAdapterAddresses, TheSystemListsItsLoopbackAddress) {
    const auto addresses = enumerate_interfaces();
    ASSERT_TRUE(addresses.has_value());
    const auto loopback = std::find_if(addresses->begin(), addresses->end(), [](const InterfaceAddress& item) {
        return item.ipv4 == parse_ipv4("127.0.0.1");
    });
    // Has to be an ASSERT, since the lines below dereference the iterator.
    ASSERT_NE(loopback, addresses->end());
    EXPECT_EQ(loopback->prefix, 8);
    EXPECT_TRUE(loopback->up);
    EXPECT_FALSE(loopback->name.empty());
    for (const Adapter& adapter : list_adapters()) {
        EXPECT_NE(adapter.ip.value >> 24, 127u) << adapter.name;
    }
}

}  // namespace
}  // namespace korvo
