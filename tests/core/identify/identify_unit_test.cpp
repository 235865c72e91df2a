/*
 * Runs identify_unit against a scripted FakeUnit and checks both the identity it returns and how
 * often the unit's endpoints were requested. Most cases are table rows: run_cases sets up a new
 * unit for the row, registers its answers, lets identify fill in the unit's address, and then
 * compares the result and the counts. The counts matter as much as the result, since they show
 * which requests are left out once the model, the MAC or the starting state is settled. Tests that
 * need other time-outs, or look at single fields, set up the unit themselves.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/identify/identify_unit.hpp"
#include "support/address_values.hpp"
#include "support/fake_unit.hpp"
#include "support/probe_printers.hpp"
#include "support/run_task.hpp"

namespace korvo {
namespace {

using testing::as_mac;

using testing::FakeAnswer;
using testing::FakeUnit;

// The form in which expected values and known MACs are written. It must stay the same address as
// mac_body, which spells it in lower case and adds the interface, so that a match also shows the
// parsing works.
constexpr const char* mac = "00:1A:2B:3C:4D:5E";
constexpr const char* mac_body = "00:1a:2b:3c:4d:5e (eth0)";

FakeAnswer ok(std::string_view body) {
    return testing::http_answer(200, body);
}

FakeAnswer status(std::uint16_t code) {
    return testing::http_answer(code, "");
}

// Puts the element under test before a second modelName whose text is no known model. A row that
// expects Spire or Orb therefore passes only if the first element is the one read, and a first
// element that cannot be used has no good one behind it to hide that.
std::string description(std::string_view model_element) {
    return "<?xml version=\"1.0\"?>\n<root><device><deviceType>x</deviceType>" + std::string(model_element) +
           "<modelName>second</modelName></device></root>";
}

// How many times the unit was asked for each of its four endpoints.
struct Asked {
    // The field order is the order of the numbers in the tables: {1, 1, 0, 1} means that the MAC,
    // the identity and the status were requested once and the description not at all. Retries
    // count as requests too.
    std::size_t mac = 0;
    std::size_t identity = 0;
    std::size_t description = 0;
    std::size_t status = 0;
    bool operator==(const Asked&) const = default;
};

Asked asked(const FakeUnit& unit) {
    return Asked{unit.request_count("/api/mac"), unit.request_count("/api/identity"),
                 unit.request_count("/description.xml"), unit.request_count("/api/status")};
}

// GoogleTest finds this by argument-dependent lookup, so a mismatch is printed with endpoint names
// instead of raw bytes.
void PrintTo(const Asked& a, std::ostream* out) {
    *out << "mac " << a.mac << ", identity " << a.identity << ", description " << a.description << ", status "
         << a.status;
}

// These time-outs are upper bounds for answers that come at once, so their length costs a passing
// test nothing.
ProbeSettings patient(const FakeUnit& unit) {
    return ProbeSettings{.connect_timeout = 5s, .exchange_timeout = 3s, .port = unit.port()};
}

std::optional<UnitIdentity> identify(const FakeUnit& unit, IdentifyRequest request, ProbeSettings settings) {
    // A table row cannot know the address, because its unit is only created when the row runs. The
    // request is taken by value, so the row itself stays unchanged.
    request.address = unit.address();
    return testing::run_task(identify_unit(std::move(request), settings));
}

// Builds an expected identity from its first six fields, in declaration order. The server text,
// the page failure and the unreachable flag keep their defaults: run_cases adds the first,
// failed() the second. The MAC is given as text and parsed here, and no text means no MAC.
UnitIdentity identity(std::optional<std::string> mac_text, std::optional<std::string> interface, Product product,
                      std::optional<std::string> firmware, std::optional<std::string> status_text, bool starting) {
    return UnitIdentity{mac_text ? parse_mac(*mac_text) : std::nullopt,
                        std::move(interface),
                        product,
                        std::move(firmware),
                        std::move(status_text),
                        starting};
}

struct Case {
    const char* name;
    std::map<std::string, FakeAnswer> answers;  // paths left out answer 404
    IdentifyRequest request;
    UnitIdentity expected;
    Asked requests;
};

void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // A new unit per row, so the request counts start at zero and no answer is left over from
        // the row before.
        FakeUnit unit;
        for (const auto& [path, answer] : c.answers) {
            unit.answer(path, answer);
        }
        UnitIdentity expected = c.expected;
        expected.server = c.request.server_text;  // carried as heard, whatever it decided
        EXPECT_EQ(identify(unit, c.request, patient(unit)), expected) << c.name;
        // Read only after identify has returned, when the requests of this row have been made.
        EXPECT_EQ(asked(unit), c.requests) << c.name;
    }
}

TEST(IdentifyUnit, ModelFromTheIdentityName) {
    // Names are matched without regard to case or surrounding spaces, so " T4R4 " gives Orb. A
    // usable name settles the model, hence the description count of 0 even where a description is
    // on offer that says otherwise. Where /api/status is left out, the unit answers 404 and the
    // expected status is empty. In the last row the unit would give a different MAC, so the
    // expected address and "wlan0" can only come from the request.
    run_cases({
        {"orb",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"({"NAME":"orb","VERSION":"1.2.3"})")},
          {"/api/status", ok(R"({"STATUS":" ok "})")}},
         {},
         identity(mac, "eth0", Product::Orb, "1.2.3", "OK", false),
         {1, 1, 0, 1}},
        {"t4r4 is an orb",
         {{"/api/mac", ok(mac_body)}, {"/api/identity", ok(R"({"NAME":" T4R4 ","VERSION":"9"})")}},
         {},
         identity(mac, "eth0", Product::Orb, "9", std::nullopt, false),
         {1, 1, 0, 1}},
        {"spire with a numeric version",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"( {"VERSION":2,"NAME":"Spire","OTHER":[1]} )")},
          {"/api/status", ok(R"({"STATUS":"OK"})")}},
         {},
         identity(mac, "eth0", Product::Spire, "2", "OK", false),
         {1, 1, 0, 1}},
        {"the name decides over the server text and the description",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"({"NAME":"SPIRE"})")},
          {"/description.xml", ok(description("<modelName>Omnilink Relay Base</modelName>"))}},
         {.server_text = "korvo37-orb/1.0"},
         identity(mac, "eth0", Product::Spire, std::nullopt, std::nullopt, false),
         {1, 1, 0, 1}},
        {"a MAC known from the sweep is not asked again",
         {{"/api/mac", ok("00:00:00:00:00:01")}, {"/api/identity", ok(R"({"NAME":"orb"})")}},
         {.known_mac = MacAnswer{as_mac(mac), "wlan0"}},
         identity(mac, "wlan0", Product::Orb, std::nullopt, std::nullopt, false),
         {0, 1, 0, 1}},
    });
}

TEST(IdentifyUnit, StartingUnitIsNotAskedForItsStatus) {
    // In the first row the name only says that the unit is starting: the firmware is still taken,
    // the model comes from the description, and the status count is 0 although an OK is waiting
    // there. The second row shows that this word, unlike a model name, is not trimmed first. It
    // then names nothing, so both the description (404 here) and the status are asked. In the
    // third the status word sets the flag, so that request has to be made.
    run_cases({
        {"name STARTING in any case",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"({"NAME":"Starting","VERSION":"0.9"})")},
          {"/description.xml", ok(description("<modelName>Spire</modelName>"))},
          {"/api/status", ok(R"({"STATUS":"OK"})")}},
         {},
         identity(mac, "eth0", Product::Spire, "0.9", std::nullopt, true),
         {1, 1, 1, 0}},
        {"STARTING with a space before it is neither starting nor a model",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"({"NAME":" STARTING"})")},
          {"/api/status", ok(R"({"STATUS":"OK"})")}},
         {},
         identity(mac, "eth0", Product::Unknown, std::nullopt, "OK", false),
         {1, 1, 1, 1}},
        {"status STARTING",
         {{"/api/mac", ok(mac_body)},
          {"/api/identity", ok(R"({"NAME":"ORB"})")},
          {"/api/status", ok(R"({"STATUS":"starting"})")}},
         {},
         identity(mac, "eth0", Product::Orb, std::nullopt, "STARTING", true),
         {1, 1, 0, 1}},
    });
}

TEST(IdentifyUnit, UnusableIdentityAnswerIsIgnoredWhole) {
    // Several bodies hold a good NAME or VERSION next to what spoils them, such as a second JSON
    // value or a missing brace. Neither may leak into the result: the expected model is Unknown
    // and the firmware empty, and the description is asked as if no identity had come.
    const char* bodies[] = {
        R"({"NAME":5,"VERSION":"1.0"})",
        R"([{"NAME":"ORB","VERSION":"1.0"}])",
        R"({"VERSION":"1.0"})",
        R"({"NAME":null,"VERSION":"1.0"})",
        R"({"NAME":"ORB","VERSION":"1.0"} {})",
        R"({"NAME":"ORB","VERSION":"1.0")",
        "NAME=ORB",
        "",
    };
    std::vector<Case> cases;
    for (const char* body : bodies) {
        // The body doubles as the name of the row. Case keeps only the pointer, which is fine for
        // string literals since they live as long as the program.
        cases.push_back({body,
                         {{"/api/mac", ok(mac_body)}, {"/api/identity", ok(body)}},
                         {},
                         identity(mac, "eth0", Product::Unknown, std::nullopt, std::nullopt, false),
                         {1, 1, 1, 1}});
    }
    run_cases(cases);
}

TEST(IdentifyUnit, VersionAsTextOrNumber) {
    // Text is passed on as it is, while numbers are written out anew, so 1.10 loses its zero and
    // becomes "1.1". 18446744073709551615 is the largest unsigned 64-bit integer and has to be
    // kept as an integer: as a double it would round up to ...616. Other JSON types give no
    // firmware.
    const struct {
        const char* version;  // JSON text of the VERSION value
        std::optional<std::string> firmware;
    } cases[] = {
        {R"("1.2.3")", "1.2.3"},
        {R"(" 1.0 ")", " 1.0 "},  // taken unchanged
        {R"("")", ""},
        {"2", "2"},
        {"-3", "-3"},
        {"18446744073709551615", "18446744073709551615"},
        {"2.5", "2.5"},
        {"0.1", "0.1"},
        {"1.10", "1.1"},
        {"1e300", "1e+300"},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"major":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeUnit unit;
        // The version is spliced in as raw JSON, so the quotes in the table decide whether the
        // unit sends text or a number.
        unit.answer("/api/identity", ok(std::string(R"({"NAME":"orb","VERSION":)") + c.version + "}"));
        // With the MAC already known, the unit needs no /api/mac answer for its identity to be
        // followed up.
        const auto found = identify(unit, {.known_mac = MacAnswer{as_mac(mac), std::nullopt}}, patient(unit));
        ASSERT_TRUE(found) << c.version;
        EXPECT_EQ(found->firmware, c.firmware) << c.version;
        // A VERSION of the wrong type costs only the firmware. A NAME of the wrong type, by
        // contrast, discards the whole answer.
        EXPECT_EQ(found->product, Product::Orb) << c.version;
    }
    // A double always reads back as the same number.
    FakeUnit unit;
    // This value needs all 17 significant digits. Written with 16 it would become 0.3, which is a
    // different double, so the comparison below is exact on purpose.
    unit.answer("/api/identity", ok(R"({"NAME":"orb","VERSION":0.30000000000000004})"));
    const auto found = identify(unit, {.known_mac = MacAnswer{as_mac(mac), std::nullopt}}, patient(unit));
    ASSERT_TRUE(found && found->firmware);
    EXPECT_EQ(std::stod(*found->firmware), 0.30000000000000004);
}

TEST(IdentifyUnit, ModelFallbacksInOrder) {
    // Gives a unit whose MAC and status are good, so that a row differs only in its identity
    // answer and its description.
    const auto answers = [](FakeAnswer identity_answer, std::string_view model_element) {
        return std::map<std::string, FakeAnswer>{{"/api/mac", ok(mac_body)},
                                                 {"/api/identity", std::move(identity_answer)},
                                                 {"/description.xml", ok(description(model_element))},
                                                 {"/api/status", ok(R"({"STATUS":"OK"})")}};
    };
    // No row here has a usable identity answer, so the firmware is empty throughout and only the
    // model varies.
    const auto unit_with = [](Product product) { return identity(mac, "eth0", product, std::nullopt, "OK", false); };
    const std::string_view orb_description = "<modelName>Omnilink Relay Base</modelName>";
    // The order is: identity 404 means Spire, then the server text, then the description, and
    // otherwise Unknown. In the first three rows the sources further down name the other model, so
    // a wrong order would change the result, and the description count of 0 shows that the search
    // stopped. The server text is matched in any case, the description only in the exact one:
    // "spire" gives Unknown. Spaces around the description's text are dropped, but attributes,
    // prefixes and entities are not understood.
    run_cases({
        {"identity 404 means spire, without the description",
         answers(status(404), orb_description),
         {.server_text = "korvo37-orb/1.0"},
         unit_with(Product::Spire),
         {1, 1, 0, 1}},
        {"server text names spire",
         answers(status(500), orb_description),
         {.server_text = "Linux/5.10 UPnP/1.0 KORVO37-SPIRE/1.0"},
         unit_with(Product::Spire),
         {1, 1, 0, 1}},
        {"server text names orb",
         answers(status(500), "<modelName>Spire</modelName>"),
         {.server_text = "korvo37-ORB/2"},
         unit_with(Product::Orb),
         {1, 1, 0, 1}},
        {"server text names neither",
         answers(status(500), "<modelName>Spire</modelName>"),
         {.server_text = "korvo37/1.0"},
         unit_with(Product::Spire),
         {1, 1, 1, 1}},
        {"description with spaces inside the tags",
         answers(status(500), "<modelName>  Omnilink Relay Base\n</modelName>"),
         {},
         unit_with(Product::Orb),
         {1, 1, 1, 1}},
        {"description in the wrong case",
         answers(status(500), "<modelName>spire</modelName>"),
         {},
         unit_with(Product::Unknown),
         {1, 1, 1, 1}},
        {"description tag with an attribute",
         answers(status(500), "<modelName lang=\"en\">Spire</modelName>"),
         {},
         unit_with(Product::Unknown),
         {1, 1, 1, 1}},
        {"description tag with a prefix",
         answers(status(500), "<d:modelName>Spire</d:modelName>"),
         {},
         unit_with(Product::Unknown),
         {1, 1, 1, 1}},
        {"description without an end tag",
         answers(status(500), "<modelName>Spire"),
         {},
         unit_with(Product::Unknown),
         {1, 1, 1, 1}},
        {"description with an entity",
         answers(status(500), "<modelName>Omnilink&#32;Relay Base</modelName>"),
         {},
         unit_with(Product::Unknown),
         {1, 1, 1, 1}},
        {"identity unusable, description decides",
         answers(ok("[]"), "<modelName>Spire</modelName>"),
         {},
         unit_with(Product::Spire),
         {1, 1, 1, 1}},
    });

    // A description that does not answer 200 decides nothing.
    FakeUnit unit;
    unit.answer("/api/mac", ok(mac_body));
    unit.answer("/api/identity", status(500));
    // The body would name Spire, so only the 503 can be the reason for Unknown. /api/status has no
    // answer set and gives 404, which is why the expected status is empty too.
    unit.answer("/description.xml", testing::http_answer(503, description("<modelName>Spire</modelName>")));
    EXPECT_EQ(identify(unit, {}, patient(unit)),
              identity(mac, "eth0", Product::Unknown, std::nullopt, std::nullopt, false));
}

TEST(IdentifyUnit, StatusWord) {
    // The word is trimmed and put in capitals, and only then compared with STARTING. The \n inside
    // the raw string is a JSON escape, so the unit's text really ends in a newline. A word that is
    // empty after trimming counts as no status, just like a value that is not text or a key in
    // lower case.
    const struct {
        const char* body;
        std::optional<std::string> status;
        bool starting;
    } cases[] = {
        {R"({"STATUS":"  ok\n"})", "OK", false},          {R"({"STATUS":"Starting"})", "STARTING", true},
        {R"({"STATUS":" starting "})", "STARTING", true}, {R"({"STATUS":"busy"})", "BUSY", false},
        {R"({"STATUS":""})", std::nullopt, false},        {R"({"STATUS":"   "})", std::nullopt, false},
        {R"({"STATUS":1})", std::nullopt, false},         {R"({"status":"OK"})", std::nullopt, false},
        {R"(["STATUS","OK"])", std::nullopt, false},      {"OK", std::nullopt, false},
    };
    for (const auto& c : cases) {
        FakeUnit unit;
        unit.answer("/api/identity", ok(R"({"NAME":"orb"})"));
        unit.answer("/api/status", ok(c.body));
        // The whole identity is compared, so an unusable status must leave the MAC, interface and
        // model as they were.
        EXPECT_EQ(identify(unit, {.known_mac = MacAnswer{as_mac(mac), "eth0"}}, patient(unit)),
                  identity(mac, "eth0", Product::Orb, std::nullopt, c.status, c.starting))
            << c.body;
    }
}

// Wraps an identity() call in a table row and adds the failure text, so that rows without a page
// failure need not spell out an empty one.
UnitIdentity failed(UnitIdentity identity, std::optional<std::string> http_error) {
    identity.http_error = std::move(http_error);
    return identity;
}

// Without a MAC answer the description and the status are not requested, hence {1, 1, 0, 0} in
// every row. The unit counts as starting even though its status page would say OK. What the
// identity answer itself says is still used.
TEST(IdentifyUnit, WithoutAMacAnswerOnlyTheIdentityIsAsked) {
    const std::map<std::string, FakeAnswer> orb_without_mac = {
        {"/api/identity", ok(R"({"NAME":"ORB","VERSION":"1.0"})")},
        {"/description.xml", ok(description("<modelName>Spire</modelName>"))},
        {"/api/status", ok(R"({"STATUS":"OK"})")}};
    // Copies that change one answer at a time, so a different result can be traced to that answer.
    // busy builds on spire_404 and therefore fails on both requests.
    auto unparsable_mac = orb_without_mac;
    // This request is answered with 200 but yields no MAC, so its row expects no failure text,
    // unlike the rows where the request itself went wrong.
    unparsable_mac["/api/mac"] = ok("00:00:00:00:00:00");
    auto mac_not_ok = orb_without_mac;
    // The body is a good MAC, so only the 201 can be why it is not used: nothing but 200 counts as
    // an answer.
    mac_not_ok["/api/mac"] = testing::http_answer(201, mac_body);
    auto spire_404 = orb_without_mac;
    // With a MAC answer, a 404 here would mean Spire. The last row uses it to show that this rule
    // is off without one.
    spire_404["/api/identity"] = status(404);
    auto busy = spire_404;
    busy["/api/mac"] = status(503);
    // A fallback MAC fills in the address but does not replace the answer: the interface stays
    // empty and the later requests are still left out. In the last row the MAC fails with 503 and
    // the identity with 404, and "HTTP 404" is expected because the later failure is the one told.
    run_cases({
        {"no MAC",
         orb_without_mac,
         {},
         failed(identity(std::nullopt, std::nullopt, Product::Orb, "1.0", std::nullopt, true), "HTTP 404"),
         {1, 1, 0, 0}},
        {"unparsable MAC: no request failed",
         unparsable_mac,
         {},
         identity(std::nullopt, std::nullopt, Product::Orb, "1.0", std::nullopt, true),
         {1, 1, 0, 0}},
        {"MAC with another status",
         mac_not_ok,
         {},
         failed(identity(std::nullopt, std::nullopt, Product::Orb, "1.0", std::nullopt, true), "HTTP 201"),
         {1, 1, 0, 0}},
        {"fallback MAC from discovery",
         orb_without_mac,
         {.server_text = "korvo37-spire/1", .fallback_mac = as_mac(mac)},
         failed(identity(mac, std::nullopt, Product::Orb, "1.0", std::nullopt, true), "HTTP 404"),
         {1, 1, 0, 0}},
        // The fallbacks need a MAC answer, and so does the SERVER text: it names neither model
        // nor firmware of a unit that gave no MAC. The last failure is told.
        {"without a MAC answer the server text decides nothing",
         busy,
         {.server_text = "Linux/5.4 UPnP/1.0 korvo37-spire/1.2 extra", .fallback_mac = as_mac(mac)},
         failed(identity(mac, std::nullopt, Product::Unknown, std::nullopt, std::nullopt, true), "HTTP 404"),
         {1, 1, 0, 0}},
    });
}

TEST(IdentifyUnit, AWebPageThatDoesNotAnswerIsToldByItsLastFailure) {
    struct FailureCase {
        const char* name;
        FakeAnswer answer;
        std::optional<std::string> http_error;
        bool unreachable;
    };
    // A connection that was accepted and then reset is told as "refused", in the same words as a
    // port where nothing listens. None of these makes the unit unreachable, since something was
    // there to connect to.
    const FailureCase cases[] = {
        {"busy", status(503), "HTTP 503", false},
        {"closed without a reply", testing::reset_answer(), "refused", false},
        {"no reply in time", testing::silent_answer(), "timed out", false},
    };
    for (const auto& c : cases) {
        FakeUnit unit;
        // Covers every path that has no answer of its own, so here the MAC and the identity fail
        // alike.
        unit.answer_others(c.answer);
        // Short, because the silent row waits for the exchange time-out in full, and for twice as
        // long again on the retry.
        const ProbeSettings quick{.connect_timeout = 2s, .exchange_timeout = 200ms, .port = unit.port()};
        const auto found = identify(unit, {.server_text = "korvo37-orb/3.0"}, quick);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->http_error, c.http_error) << c.name;
        EXPECT_EQ(found->unreachable, c.unreachable) << c.name;
        EXPECT_TRUE(found->starting) << c.name;
        // The server text names orb, but without a MAC answer it must not decide the model. It is
        // still carried along, as the next check shows.
        EXPECT_EQ(found->product, Product::Unknown) << c.name;
        EXPECT_EQ(found->server, "korvo37-orb/3.0") << c.name;
    }

    // Nothing listening: refused, within reach.
    const ProbeSettings refused{.connect_timeout = 5s, .exchange_timeout = 3s, .port = testing::unused_port()};
    const auto closed = testing::run_task(identify_unit({.address = make_ipv4(127, 0, 0, 1)}, refused));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->http_error, "refused");
    EXPECT_FALSE(closed->unreachable);

    // A unit that gave its MAC has no page failure, whatever else failed.
    FakeUnit answering;
    // A path with its own answer keeps it. Only the MAC succeeds here, and that is enough to leave
    // the failure text empty.
    answering.answer("/api/mac", ok(mac_body));
    answering.answer_others(status(503));
    EXPECT_EQ(identify(answering, {}, patient(answering))->http_error, std::nullopt);
}

// Not reachable only when every request failed as unreachable; anything else says a unit is there.
TEST(IdentifyUnit, NotReachableOnlyWhenEveryRequestFailedAsUnreachable) {
    using enum RequestOutcome;
    // One outcome other than Unreachable is enough for false, wherever it stands in the list. An
    // empty list is false as well: with no request made, nothing shows that the unit is out of
    // reach.
    const struct {
        std::vector<RequestOutcome> outcomes;
        bool not_reachable;
    } cases[] = {
        {{Unreachable, Unreachable}, true}, {{Unreachable}, true},
        {{Unreachable, Refused}, false},    {{TimedOut, Unreachable}, false},
        {{Unreachable, Answered}, false},   {{TimedOut, TimedOut}, false},
        {{Refused, Refused}, false},        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(not_reachable(c.outcomes), c.not_reachable) << ::testing::PrintToString(c.outcomes.size());
    }
    EXPECT_EQ(request_outcome(ProbeError::Unreachable), Unreachable);
    EXPECT_EQ(request_outcome(ProbeError::Refused), Refused);
    // A connect attempt that ran out of time is counted with the time-outs and not as unreachable,
    // so a unit that is merely slow to accept is not written off.
    EXPECT_EQ(request_outcome(ProbeError::Connect), TimedOut);
    EXPECT_EQ(request_outcome(ProbeError::Timeout), TimedOut);
    // Any reply counts as an answer, even an error status, because it proves that a unit is there.
    EXPECT_EQ(request_outcome(HttpReply{.status = 503}), Answered);
}

TEST(IdentifyUnit, TimedOutRequestOnlyLeavesItsFieldsOpen) {
    FakeUnit unit;
    unit.answer("/api/mac", ok(mac_body));
    // Unlike a 404, silence says nothing about the model, so the search goes on to the
    // description, which names Spire. The firmware stays empty, because only the identity answer
    // could have given it.
    unit.answer("/api/identity", testing::silent_answer());
    unit.answer("/description.xml", ok(description("<modelName>Spire</modelName>")));
    unit.answer("/api/status", ok(R"({"STATUS":"OK"})"));
    // The silent identity request uses up 300 ms and then, with the time doubled for the retry,
    // another 600 ms. The other requests are answered at once.
    const ProbeSettings quick{.connect_timeout = 2s, .exchange_timeout = 300ms, .port = unit.port()};
    EXPECT_EQ(identify(unit, {}, quick), identity(mac, "eth0", Product::Spire, std::nullopt, "OK", false));
    EXPECT_EQ(asked(unit), (Asked{1, 2, 1, 1}));  // the identity was retried once
}

}  // namespace
}  // namespace korvo
