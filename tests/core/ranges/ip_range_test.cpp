/*
 * These tests pin how plan_range turns a start and an end field into a scan plan, an empty
 * optional for blank input, or an error whose sentence is compared word for word. The start field
 * may hold a network with a slash, a single address, a hyphenated range or a comma-separated list;
 * the end field counts only for a lone address. The resulting plan carries merged ascending
 * ranges, the parts as normalised text, and the number of distinct addresses, which plan_bounds,
 * plan_contains and part_text are then checked against.
 */
#include "core/ranges/ip_range.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvo {
namespace {

// Messages are compared whole, so a change of wording in plan_range has to be repeated in these
// constants and in the helpers below.
const char* const multicast = "That range includes multicast or reserved addresses (224.0.0.0 and above).";
const char* const network_zero = "Addresses starting with 0 are not valid on a network.";
const char* const end_before_start = "The end address must not come before the start address.";
const char* const enter_start = "Enter a start address or a network such as 192.168.1.0/24.";

// The label tells which input was at fault: "Network" before a slash, otherwise "Start address" or
// "End address". The text is quoted trimmed.
std::string address_message(const std::string& label, const std::string& text) {
    return label + " \"" + text + "\" is not a valid IP address (example: 192.168.1.10).";
}

// Takes the whole start text, slash included, and not just the prefix digits.
std::string prefix_message(const std::string& start) {
    return "\"" + start + "\" has an invalid prefix length; use 16 to 32, for example 192.168.1.0/24.";
}

// Used for an end without dots, such as "256" or "x". An end that has dots, such as "192.168.1",
// gets address_message instead.
std::string octet_message(const std::string& end) {
    return "End address \"" + end + "\" is not a valid IP address or number 0-255.";
}

// The count comes as text, so the tables state the expected number outright instead of computing
// it the way the code under test might.
std::string count_message(const std::string& count) {
    return "That range has " + count + " addresses. Scan at most 65536 at a time (a /16).";
}

// The result has two levels: ok() with an empty optional means nothing was entered, which is not
// an error. The blanks include Unicode spaces, so trimming has to go beyond ASCII.
TEST(PlanRange, BothFieldsBlankMeansNoRange) {
    for (const char* blank : {"", "  ", "\t\r\n", "\xC2\xA0\xE3\x80\x80", "\xE2\x80\xAF "}) {
        const auto planned = plan_range(blank, blank);
        ASSERT_TRUE(planned.ok()) << planned.error().message;
        EXPECT_FALSE(planned->has_value());
    }
}

// A network leaves out its first and last address, so /24 gives 256 - 2 = 254 and /30 gives 2.
// With /31 and /32 that would leave nothing, so there every address counts. Ranges given by two
// addresses include both ends: 10 to 50 is 41 addresses.
TEST(PlanRange, AcceptedRanges) {
    const struct {
        const char* start;
        const char* end;
        const char* first;
        const char* last;
        std::uint32_t count;
    } cases[] = {
        {"192.168.1.0/24", "", "192.168.1.1", "192.168.1.254", 254},
        {"192.168.1.77/24", "", "192.168.1.1", "192.168.1.254", 254},  // host bits ignored
        {"192.168.1.0 / 24", "", "192.168.1.1", "192.168.1.254", 254},
        {" 192.168.1.0/+24 ", "", "192.168.1.1", "192.168.1.254", 254},
        {"192.168.1.0/024", "", "192.168.1.1", "192.168.1.254", 254},
        {"192.168.1.0/24", "not an address", "192.168.1.1", "192.168.1.254", 254},  // end ignored
        {"192.168.1.0/24", "10.0.0.1", "192.168.1.1", "192.168.1.254", 254},
        {"10.0.0.5/32", "", "10.0.0.5", "10.0.0.5", 1},
        {"10.0.0.4/31", "", "10.0.0.4", "10.0.0.5", 2},
        {"10.0.0.0/30", "", "10.0.0.1", "10.0.0.2", 2},
        {"192.168.0.0/16", "", "192.168.0.1", "192.168.255.254", 65534},
        {"223.255.255.0/24", "", "223.255.255.1", "223.255.255.254", 254},
        {"192.168.1.10", "", "192.168.1.10", "192.168.1.10", 1},
        {"192.168.1.10", " \t", "192.168.1.10", "192.168.1.10", 1},
        {"192.168.1.10", "50", "192.168.1.10", "192.168.1.50", 41},
        {"192.168.1.10", "10", "192.168.1.10", "192.168.1.10", 1},
        {"192.168.1.10", "+050", "192.168.1.10", "192.168.1.50", 41},
        {"\xE2\x80\x83"
         "192.168.1.10\xC2\xA0",
         "\xE3\x80\x80"
         "50\t",
         "192.168.1.10", "192.168.1.50", 41},
        {"192.168.1.10", "192.168.2.20", "192.168.1.10", "192.168.2.20", 267},
        {"192.168.1.0", "255", "192.168.1.0", "192.168.1.255", 256},  // no address left out in this form
        {"10.0.0.0", "10.0.255.255", "10.0.0.0", "10.0.255.255", 65536},
        {"223.255.255.250", "223.255.255.255", "223.255.255.250", "223.255.255.255", 6},
        // the two fields typed in the first, around a hyphen; the end field plays no part
        {"10.77.0.1-254", "", "10.77.0.1", "10.77.0.254", 254},
        {"10.77.0.1-10.77.1.20", "", "10.77.0.1", "10.77.1.20", 276},
        {" 10.77.0.1 - +020 ", "", "10.77.0.1", "10.77.0.20", 20},
        {"10.77.0.1-10.77.0.1", "", "10.77.0.1", "10.77.0.1", 1},
        {"10.77.0.1-254", "not an address", "10.77.0.1", "10.77.0.254", 254},
        {"10.0.0.0-10.0.255.255", "10.0.0.9", "10.0.0.0", "10.0.255.255", 65536},
    };
    for (const auto& c : cases) {
        const auto planned = plan_range(c.start, c.end);
        // ASSERT rather than EXPECT, because the lines below dereference first the result and then
        // the optional inside it.
        ASSERT_TRUE(planned.ok()) << c.start << " | " << c.end << ": " << planned.error().message;
        ASSERT_TRUE(planned->has_value()) << c.start << " | " << c.end;
        // With exactly one range, the bounds taken next are that range, so first, last and count
        // can be compared directly.
        ASSERT_EQ((*planned)->ranges.size(), 1u) << c.start << " | " << c.end;
        const IpRange range = plan_bounds(**planned);
        EXPECT_EQ(format_ipv4(range.first), c.first) << c.start << " | " << c.end;
        EXPECT_EQ(format_ipv4(range.last), c.last) << c.start << " | " << c.end;
        EXPECT_EQ(range.count, c.count) << c.start << " | " << c.end;
    }
}

TEST(PlanRange, EachRefusalHasItsSentence) {
    const struct {
        const char* start;
        const char* end;
        std::string message;
    } cases[] = {
        {"", "50", enter_start},
        {" ", "192.168.1.10", enter_start},
        {"", "/24", enter_start},
        // network form
        {"192.168.0.0/15", "", count_message("131070")},
        {"10.0.0.0/8", "", count_message("16777214")},
        {"0.0.0.0/0", "", multicast},
        {"0.0.0.0/8", "", network_zero},
        {"192.168.1.0/7", "", count_message("33554430")},  // short prefixes pass the prefix test, then fail here
        {"192.168.1.0/33", "", prefix_message("192.168.1.0/33")},
        {"192.168.1.0/", "", prefix_message("192.168.1.0/")},
        {"192.168.1.0/-24", "", prefix_message("192.168.1.0/-24")},
        {"192.168.1.0/24/1", "", prefix_message("192.168.1.0/24/1")},
        {"192.168.1.0/+", "", prefix_message("192.168.1.0/+")},
        {"192.168.1.0/++24", "", prefix_message("192.168.1.0/++24")},
        {"192.168.1.0/256", "", prefix_message("192.168.1.0/256")},
        {"192.168.1.0 / 2 4", "", prefix_message("192.168.1.0 / 2 4")},
        {"  192.168.1.0 /33  ", "", prefix_message("192.168.1.0 /33")},  // quotes the trimmed start
        {"/24", "", address_message("Network", "")},
        {" 192.168.1 /24", "", address_message("Network", "192.168.1")},
        {"192.168.1.010/24", "", address_message("Network", "192.168.1.010")},
        {"224.0.0.0/24", "", multicast},
        {"0.1.2.3/24", "", network_zero},
        // address form
        {"192.168.1.010", "", address_message("Start address", "192.168.1.010")},
        {" 192.168.1.x ", "50", address_message("Start address", "192.168.1.x")},
        {"192.168.1.10", "5", end_before_start},
        {"192.168.1.10", "192.168.1.9", end_before_start},
        {"192.168.1.10", "256", octet_message("256")},
        {"192.168.1.10", "-1", octet_message("-1")},
        {"192.168.1.10", " 1 0 ", octet_message("1 0")},
        {"192.168.1.10", "+", octet_message("+")},
        {"192.168.1.10", "x", octet_message("x")},
        {"192.168.1.10", "192.168.1", address_message("End address", "192.168.1")},
        {"192.168.1.10", " 192.168.1.050 ", address_message("End address", "192.168.1.050")},
        {"10.0.0.0", "10.1.0.0", count_message("65537")},
        {"1.0.0.0", "223.255.255.255", count_message("3741319168")},
        {"0.0.0.1", "0.0.0.9", network_zero},
        {"0.0.0.1", "230.0.0.1", multicast},  // multicast is checked first
        {"223.255.255.250", "224.0.0.1", multicast},
        {"224.0.0.1", "", multicast},
        {"255.255.255.255", "", multicast},
        {"0.0.0.0", "", network_zero},
        // the hyphen form refuses what the two fields would refuse, with the same sentences
        {"10.77.0.10-5", "", end_before_start},
        {"10.77.0.10-10.77.0.9", "", end_before_start},
        {"10.77.0.1-256", "", octet_message("256")},
        {"10.77.0.1--1", "", octet_message("-1")},  // a second hyphen is part of the end
        {"10.77.0.1-1 0", "", octet_message("1 0")},
        {"10.77.0.1-", "", octet_message("")},  // unlike an empty end field, not a single address
        {"10.77.0.1 - ", "50", octet_message("")},
        {"-10.77.0.9", "", address_message("Start address", "-10.77.0.9")},  // quotes what was typed
        {" -1 ", "", address_message("Start address", "-1")},
        {"10.77.0.010-20", "", address_message("Start address", "10.77.0.010")},
        {"10.77.0.1-10.77.1", "", address_message("End address", "10.77.1")},
        {"10.0.0.0-10.1.0.0", "", count_message("65537")},
        {"0.0.0.1-9", "", network_zero},
        {"223.255.255.250-224.0.0.1", "", multicast},
        {"10.77.0.0/24-30", "", prefix_message("10.77.0.0/24-30")},  // a slash makes it a network
    };
    for (const auto& c : cases) {
        const auto planned = plan_range(c.start, c.end);
        // Stops the test here on an accepted range, since error() is read next.
        ASSERT_FALSE(planned.ok()) << c.start << " | " << c.end;
        EXPECT_EQ(planned.error().message, c.message) << c.start << " | " << c.end;
    }
}

// A range as "A" or "A-B", the way the tables below write them.
std::vector<std::string> range_texts(const RangePlan& plan) {
    std::vector<std::string> texts;
    for (const IpRange& range : plan.ranges) {
        texts.push_back(part_text(range));
    }
    return texts;
}

TEST(PlanRange, AListOfPartsIsMergedAndCountedOnce) {
    using Texts = std::vector<std::string>;
    const struct {
        const char* start;
        const char* end;
        // Expected merged ranges in ascending order, without regard to the order typed.
        Texts ranges;
        Texts parts;
        // Size of the union: 5 + 254 = 259 in the first case, and 1 for the same address typed
        // twice.
        std::uint32_t count;
    } cases[] = {
        {"10.77.0.10-14, 10.78.0.0/24",
         "",
         {"10.77.0.10-10.77.0.14", "10.78.0.1-10.78.0.254"},
         {"10.77.0.10-10.77.0.14", "10.78.0.0/24"},
         259},
        // each part normalised, in the order typed; the ranges ascending
        {" 10.77.0.1 - +020 ,192.168.1.77/+24 ,\t10.0.0.9",
         "",
         {"10.0.0.9", "10.77.0.1-10.77.0.20", "192.168.1.1-192.168.1.254"},
         {"10.77.0.1-10.77.0.20", "192.168.1.0/24", "10.0.0.9"},
         275},
        {"10.0.0.1-20,10.0.0.10-30", "", {"10.0.0.1-10.0.0.30"}, {"10.0.0.1-10.0.0.20", "10.0.0.10-10.0.0.30"}, 30},
        {"10.0.0.1-10, 10.0.0.11-20", "", {"10.0.0.1-10.0.0.20"}, {"10.0.0.1-10.0.0.10", "10.0.0.11-10.0.0.20"}, 20},
        {"10.0.0.0/24, 10.0.0.5", "", {"10.0.0.1-10.0.0.254"}, {"10.0.0.0/24", "10.0.0.5"}, 254},
        {"10.0.0.5, 10.0.0.5", "", {"10.0.0.5"}, {"10.0.0.5", "10.0.0.5"}, 1},
        {"10.0.0.3, 10.0.0.1", "50", {"10.0.0.1", "10.0.0.3"}, {"10.0.0.3", "10.0.0.1"}, 2},  // the end plays no part
        // the limit holds for the union, not for the sum of the parts
        {"10.0.0.0-10.0.255.255, 10.0.0.7",
         "",
         {"10.0.0.0-10.0.255.255"},
         {"10.0.0.0-10.0.255.255", "10.0.0.7"},
         65536},
        {"10.0.0.0/17, 10.0.128.0/17",
         "",
         {"10.0.0.1-10.0.127.254", "10.0.128.1-10.0.255.254"},
         {"10.0.0.0/17", "10.0.128.0/17"},
         65532},
        // a single part keeps the two fields' meaning and is normalised the same way
        {"192.168.1.10", "50", {"192.168.1.10-192.168.1.50"}, {"192.168.1.10-192.168.1.50"}, 41},
        {"192.168.1.200/24", "", {"192.168.1.1-192.168.1.254"}, {"192.168.1.0/24"}, 254},
    };
    for (const auto& c : cases) {
        // Adds the two inputs to every failure message in this iteration, so the checks below need
        // not repeat them.
        SCOPED_TRACE(std::string(c.start) + " | " + c.end);
        const auto planned = plan_range(c.start, c.end);
        ASSERT_TRUE(planned.ok()) << planned.error().message;
        ASSERT_TRUE(planned->has_value());
        const RangePlan& plan = **planned;
        EXPECT_EQ(range_texts(plan), c.ranges);
        EXPECT_EQ(plan.parts, c.parts);
        EXPECT_EQ(plan.count, c.count);
        // The bounds carry the plan's count, not the distance between first and last. In the first
        // case that span would be 65781 addresses, but 259 is expected.
        EXPECT_EQ(plan_bounds(plan).count, c.count);
    }

    // The plan is copied out of the temporary result, so it stays valid after this statement.
    const RangePlan gap = plan_range("10.0.0.1-10, 10.0.0.20-30", "")->value();
    for (const auto& [address, inside] : {std::pair{"10.0.0.10", true}, std::pair{"10.0.0.11", false},
                                          std::pair{"10.0.0.19", false}, std::pair{"10.0.0.20", true}}) {
        EXPECT_EQ(plan_contains(gap, *parse_ipv4(address)), inside) << address;
    }
}

TEST(PlanRange, AListIsRefusedNamingThePartAtFault) {
    // Numbers start at 1 and the part is quoted trimmed; what follows is the sentence the part
    // would get if typed alone.
    const auto in_part = [](int number, const std::string& part, const std::string& message) {
        return "Range part " + std::to_string(number) + ", \"" + part + "\": " + message;
    };
    // A /16 and a /24 give 65534 + 254 = 65788. Each fits the limit alone, so no single part is to
    // blame and the message has no part prefix.
    const std::string union_message = "Those ranges have 65788 addresses. Scan at most 65536 at a time (a /16).";
    const struct {
        const char* start;
        std::string message;
    } cases[] = {
        {"10.0.0.1, 10.0.0.0/33", in_part(2, "10.0.0.0/33", prefix_message("10.0.0.0/33"))},
        {"x, 10.0.0.0/33", in_part(1, "x", address_message("Start address", "x"))},  // the first at fault
        {"10.0.0.1, 10.0.0.0/15", in_part(2, "10.0.0.0/15", count_message("131070"))},
        {"10.0.0.1,  10.0.0.9-5 ", in_part(2, "10.0.0.9-5", end_before_start)},
        {"10.0.0.1, 224.0.0.1", in_part(2, "224.0.0.1", multicast)},
        {"10.0.0.1,", "Range part 2 is empty: separate the ranges by single commas."},
        {"10.0.0.1,, 10.0.0.2", "Range part 2 is empty: separate the ranges by single commas."},
        {" , 10.0.0.1", "Range part 1 is empty: separate the ranges by single commas."},
        {"10.0.0.0/16, 10.1.0.0/24", union_message},
        {"10.0.0.0-10.0.255.255, 10.1.0.0", "Those ranges have 65537 addresses. Scan at most 65536 at a time (a /16)."},
    };
    for (const auto& c : cases) {
        // The end field stays empty, since it plays no part once the start holds a list.
        const auto planned = plan_range(c.start, "");
        ASSERT_FALSE(planned.ok()) << c.start;
        EXPECT_EQ(planned.error().message, c.message) << c.start;
    }
}

// The count is last - first + 1 in 32 bits, so the full address space, 2^32 addresses, comes out
// as 0. A count of 0 therefore does not mean an empty range, and a size limit checked on the count
// alone would let it through.
TEST(IpRange, CountWrapsAround) {
    EXPECT_EQ(make_ip_range(make_ipv4(0, 0, 0, 0), make_ipv4(255, 255, 255, 255)).count, 0u);
    EXPECT_EQ(make_ip_range(make_ipv4(10, 0, 0, 1), make_ipv4(10, 0, 1, 0)).count, 256u);
}

}  // namespace
}  // namespace korvo
