/*
 * Pins the search request the scanner sends and checks which incoming SSDP datagrams count as a
 * unit. The table rows go through one loop: handle_ssdp_datagram gets the row's bytes and the
 * shared sender address, and the result must be nullopt or match the row's server text and MAC
 * together with the sender's IPv4 address. The tests after the table change the sender or use text
 * beyond ASCII. The tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "base/common/constants.hpp"
#include "core/discovery/ssdp_datagram.hpp"

namespace korvo {
namespace {

const asio::ip::address datagram_sender = asio::ip::make_address("192.168.1.20");
// The same address as datagram_sender, in the type a find carries. The parsed result is
// dereferenced without a check while the globals are set up, so the literal has to stay a valid
// IPv4 address.
const Ipv4 unit_ipv4 = *parse_ipv4("192.168.1.20");

// The expected text is spelled out rather than put together from constants, so a changed header,
// order or line end fails here. It includes the version 2.0.0, which has to be edited along with
// the version the datagram announces.
TEST(SearchDatagram, IsTheExact165ByteSearch) {
    const std::string expected =
        "M-SEARCH * HTTP/1.1\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "MAN: \"ssdp:discover\"\r\n"
        "MX: 2\r\n"
        "ST: urn:Korvo37:service:basicevent:1\r\n"
        "USER-AGENT: Korvo37-IP-Scanner/2.0.0 UPnP/1.1\r\n"
        "\r\n";
    EXPECT_EQ(search_datagram(), expected);
    // With their CRLF the lines take 21, 28, 22, 7, 38 and 47 bytes, and the closing empty line
    // adds 2: 165.
    EXPECT_EQ(search_datagram().size(), 165u);
}

struct Case {
    const char* name;
    std::string datagram;
    // nullopt means the find carries no server text, while an empty string means a SERVER header
    // was there with nothing after its colon. The two must not be merged.
    std::optional<std::string> server_text;  // expected, when accepted
    std::optional<std::string> fallback_mac;
    // Rows that expect a find leave this out and get true; rows built by dropped() set it to
    // false.
    bool accepted = true;
};

// Builds a row that must yield nothing. Its two nullopts are fillers, as the loop moves on before
// it compares a server text or a MAC.
Case dropped(const char* name, std::string datagram) {
    return Case{name, std::move(datagram), std::nullopt, std::nullopt, false};
}

// The last twelve hex digits of the UUID, 0011aabbccdd, are the MAC 00:11:AA:BB:CC:DD; the part
// from the double colon on is not needed for it.
const std::string usn_0011 = "uuid:4b4f5256-3337-4000-8000-0011aabbccdd::urn:Korvo37:service:basicevent:1";

TEST(HandleSsdpDatagram, AcceptsUnitsAndDropsEverythingElse) {
    // Many rows come in pairs that differ in one point, so keep both halves when editing. An
    // all-zero MAC is accepted beside the unit's ST but dropped beside upnp:rootdevice, so it
    // never identifies a unit by itself, whereas twelve F digits do. NTS ssdp:byebye drops even a
    // datagram with a valid USN, yet ssdp:byebye2 does not. In the invalid UTF-8 row, C3 announces
    // a two-byte character and 28 cannot be its second byte; the ST alone would have been enough.
    const Case cases[] = {
        {"response with ST and no USN",
         "HTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\nSERVER: Linux/4.14 UPnP/1.1 Korvo37/1.0\r\n\r\n",
         "Linux/4.14 UPnP/1.1 Korvo37/1.0", std::nullopt},
        {"USN gives the MAC whatever the ST",
         "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: " + usn_0011 + "\r\nSERVER: orb\r\n\r\n", "orb",
         "00:11:AA:BB:CC:DD"},
        {"HTTP/1.0 status line", "HTTP/1.0 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n", std::nullopt,
         std::nullopt},
        {"header names in any case, blanks around the colon",
         "HTTP/1.1 200 OK\r\n  Server  :   spire 2.1  \r\nUsn : UUID:4B4F5256-3337-4000-8000-0011AaBbCcDd\r\n\r\n",
         "spire 2.1", "00:11:AA:BB:CC:DD"},
        {"lower-case usn, bare line feeds, nothing after the digits",
         "HTTP/1.1 200 OK\nusn:uuid:4b4f5256-3337-4000-8000-a1b2c3d4e5f6\n", std::nullopt, "A1:B2:C3:D4:E5:F6"},
        {"twelve F digits are a MAC", "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8000-ffffffffffff\r\n\r\n",
         std::nullopt, "FF:FF:FF:FF:FF:FF"},
        {"all-zero MAC, accepted for its ST",
         "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8000-000000000000\r\nST: "
         "URN:KORVO37:SERVICE:BASICEVENT:1\r\n\r\n",
         std::nullopt, std::nullopt},
        {"empty SERVER value is still a server text",
         "HTTP/1.1 200 OK\r\nSERVER:\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n", "", std::nullopt},
        {"last SERVER wins",
         "HTTP/1.1 200 OK\r\nSERVER: a\r\nST: urn:Korvo37:service:basicevent:1\r\nserver: b\r\n\r\n", "b",
         std::nullopt},
        {"headers after an empty line still count", "HTTP/1.1 200 OK\r\n\r\nST: urn:Korvo37:service:basicevent:1\r\n",
         std::nullopt, std::nullopt},
        {"first line trimmed", " \tHTTP/1.1 200 OK \r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n", std::nullopt,
         std::nullopt},
        {"a status line with more after 200", "HTTP/1.1 2000\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n",
         std::nullopt, std::nullopt},
        {"NOTIFY alive, its SERVER ignored",
         "NOTIFY * HTTP/1.1\r\nNT: urn:Korvo37:service:basicevent:1\r\nNTS: ssdp:alive\r\nSERVER: orb\r\n\r\n",
         std::nullopt, std::nullopt},
        {"NOTIFY with the MAC in its USN", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nUSN: " + usn_0011 + "\r\n\r\n",
         std::nullopt, "00:11:AA:BB:CC:DD"},
        {"NT then ST: the last one counts",
         "NOTIFY * HTTP/1.1\r\nST: upnp:rootdevice\r\nNT: urn:Korvo37:service:basicevent:1\r\n\r\n", std::nullopt,
         std::nullopt},
        {"a longer NTS is no byebye",
         "NOTIFY * HTTP/1.1\r\nNT: urn:Korvo37:service:basicevent:1\r\nNTS: ssdp:byebye2\r\n\r\n", std::nullopt,
         std::nullopt},
        dropped("byebye", "NOTIFY * HTTP/1.1\r\nNT: urn:Korvo37:service:basicevent:1\r\nNTS: ssdp:byebye\r\n\r\n"),
        dropped("byebye in any case with a MAC",
                "NOTIFY * HTTP/1.1\r\nNTS:  SSDP:ByeBye \r\nUSN: " + usn_0011 + "\r\n\r\n"),
        dropped("byebye even on a search response",
                "HTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\nNTS: ssdp:byebye\r\n\r\n"),
        dropped("status 404", "HTTP/1.1 404 Not Found\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("lower-case status line", "http/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("NOTIFY without its blank", "NOTIFY*\r\nNT: urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("M-SEARCH of another scanner", "M-SEARCH * HTTP/1.1\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("empty datagram", ""),
        dropped("empty first line", "\r\nHTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("another device",
                "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
                "USN: uuid:5f9ec1b3-ed59-4900-a1ab-0123456789ab::upnp:rootdevice\r\nSERVER: tv\r\n\r\n"),
        dropped("service type with a suffix", "HTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:10\r\n\r\n"),
        dropped("all-zero MAC and another ST",
                "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8000-000000000000\r\nST: upnp:rootdevice\r\n\r\n"),
        dropped("fewer than twelve digits", "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8000-0011aabbccd\r\n\r\n"),
        dropped("a digit that is not hexadecimal",
                "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8000-0011aabbccdg\r\n\r\n"),
        dropped("another USN prefix", "HTTP/1.1 200 OK\r\nUSN: uuid:4b4f5256-3337-4000-8001-0011aabbccdd\r\n\r\n"),
        dropped("header without a colon is skipped", "HTTP/1.1 200 OK\r\nST urn:Korvo37:service:basicevent:1\r\n\r\n"),
        dropped("last USN wins", "HTTP/1.1 200 OK\r\nUSN: " + usn_0011 + "\r\nUSN: uuid:other\r\n\r\n"),
        dropped("invalid UTF-8", "HTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\nSERVER: \xC3\x28\r\n\r\n"),
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since the checks below are the same lines for
        // all rows.
        SCOPED_TRACE(c.name);
        const auto find = handle_ssdp_datagram(c.datagram, datagram_sender);
        if (!c.accepted) {
            EXPECT_EQ(find, std::nullopt);
            continue;
        }
        // Stops the whole test, not just this row, because the lines below dereference the find.
        ASSERT_TRUE(find.has_value());
        EXPECT_EQ(find->address, unit_ipv4);
        EXPECT_EQ(find->server_text, c.server_text);
        // The expected MAC is parsed too, so values are compared and not their spelling.
        EXPECT_EQ(find->fallback_mac, c.fallback_mac ? parse_mac(*c.fallback_mac) : std::nullopt);
    }
}

TEST(HandleSsdpDatagram, TakesTheSendersAddressAndIgnoresAddressesInTheText) {
    const std::string datagram =
        "HTTP/1.1 200 OK\r\nLOCATION: http://10.9.9.9/description.xml\r\nUSN: " + usn_0011 + "\r\n\r\n";
    const auto find = handle_ssdp_datagram(datagram, asio::ip::make_address("10.1.2.3"));
    ASSERT_TRUE(find.has_value());
    EXPECT_EQ(format_ipv4(find->address), "10.1.2.3");
}

TEST(HandleSsdpDatagram, DropsDatagramsFromIpv6Senders) {
    // The USN alone would make this a unit if it came from an IPv4 sender, so the nullopts below
    // are due to the address.
    const std::string datagram = "HTTP/1.1 200 OK\r\nUSN: " + usn_0011 + "\r\n\r\n";
    EXPECT_EQ(handle_ssdp_datagram(datagram, asio::ip::make_address("fe80::1")), std::nullopt);
    // An IPv4 address mapped into IPv6 is still an IPv6 address to asio; it is not unwrapped to
    // 192.168.1.20.
    EXPECT_EQ(handle_ssdp_datagram(datagram, asio::ip::make_address("::ffff:192.168.1.20")), std::nullopt);
}

TEST(HandleSsdpDatagram, AcceptsUtf8TextBeyondAscii) {
    // The literal is split before "che" because a hex escape takes in all hex digits that follow:
    // \xBCche would swallow the c. The bytes are an en dash (E2 80 93), a u with umlaut (C3 BC)
    // and a no-break space (C2 A0).
    const std::string datagram =
        "HTTP/1.1 200 OK\r\nSERVER: Orb \xE2\x80\x93 K\xC3\xBC"
        "che\xC2\xA0\r\nUSN: " +
        usn_0011 + "\r\n\r\n";
    const auto find = handle_ssdp_datagram(datagram, datagram_sender);
    ASSERT_TRUE(find.has_value());
    EXPECT_EQ(find->server_text,
              "Orb \xE2\x80\x93 K\xC3\xBC"
              "che");  // the trailing no-break space is trimmed
}

}  // namespace
}  // namespace korvo
