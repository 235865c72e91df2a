#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "core/probe/constants.hpp"
#include "core/probe/http_get.hpp"
#include "support/fake_unit.hpp"
#include "support/probe_printers.hpp"
#include "support/run_task.hpp"
#include "support/with_timeout.hpp"

namespace korvo {
namespace {

using testing::FakeAnswer;
using testing::FakeUnit;
using testing::reply_bytes;
using namespace std::string_literals;

// For replies that come at once: generous, since a busy machine may be slow to schedule anything,
// and a probe that works never waits for them.
ProbeSettings patient(const FakeUnit& unit) {
    return ProbeSettings{.connect_timeout = 5s, .exchange_timeout = 3s, .port = unit.port()};
}

// For replies that never come: short, as every such test waits for them in full (twice with a retry).
ProbeSettings quick(std::uint16_t port) {
    return ProbeSettings{.connect_timeout = 2s, .exchange_timeout = 300ms, .port = port};
}

std::optional<ProbeResult> get(Ipv4 address, const std::string& path, ProbeSettings settings) {
    return testing::run_task(http_get_retrying(settings, address, path));
}

std::optional<ProbeResult> get(const FakeUnit& unit, const std::string& path, ProbeSettings settings) {
    return get(unit.address(), path, settings);
}

std::optional<ProbeResult> replied(std::uint16_t status, std::string body) {
    return ProbeResult(HttpReply{status, std::move(body)});
}

std::optional<ProbeResult> failure(ProbeError error) {
    return ProbeResult(error);
}

TEST(ProbeSettings, DefaultsAreTheScanTimings) {
    const ProbeSettings settings;
    EXPECT_EQ(settings.connect_timeout, 2s + 500000000ns);
    EXPECT_EQ(settings.exchange_timeout, 8s);
    EXPECT_EQ(settings.port, 80);
    EXPECT_EQ(probe::attempts, 2);
    EXPECT_EQ(probe::receive_chunk, 2048u);
    EXPECT_EQ(probe::reply_initial_capacity, 512u);
    EXPECT_EQ(probe::reply_limit, 16384u);
}

TEST(HttpGet, SendsExactlyTheFixedRequest) {
    FakeUnit unit({.address = make_ipv4(127, 0, 0, 7)});
    unit.answer("/api/status", testing::http_answer(200, R"({"STATUS":"OK"})"));
    EXPECT_EQ(get(unit, "/api/status", patient(unit)), replied(200, R"({"STATUS":"OK"})"));
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "GET /api/status HTTP/1.0\r\n"
              "Host: 127.0.0.7\r\n"
              "User-Agent: Korvo37-IP-Scanner/2.0.0\r\n"
              "Accept: */*\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(HttpGet, ReadsRepliesOfEveryShapeTheSameWayAsTheParser) {
    const std::string chunked = testing::chunked_body({"hel", "lo"});
    const struct {
        const char* name;
        FakeAnswer answer;
        std::optional<ProbeResult> expected;
    } cases[] = {
        {"framed", testing::http_answer(200, "hello"), replied(200, "hello")},
        {"unframed", testing::http_answer_unframed(200, "hello"), replied(200, "hello")},
        {"longer than its length", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello world"}, replied(200, "hello")},
        {"shorter than its length", {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello"}, replied(200, "hello")},
        {"not found", testing::http_answer(404, "nope"), replied(404, "nope")},
        {"server error", testing::http_answer(500, ""), replied(500, "")},
        {"chunked", {reply_bytes("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, chunked)}, replied(200, "hello")},
        {"chunked with a bad size",
         {reply_bytes("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5x\r\nhello\r\n0\r\n\r\n")},
         failure(ProbeError::Transfer)},
        {"chunked too short",
         {reply_bytes("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "50\r\nhello\r\n0\r\n\r\n")},
         failure(ProbeError::Transfer)},
        {"chunked without its end",
         {reply_bytes("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhello\r\n")},
         failure(ProbeError::Transfer)},
        {"body not UTF-8", {"HTTP/1.0 200 OK\r\n\r\nab\xFF"}, replied(200, "ab\xEF\xBF\xBD")},
        {"headers not UTF-8", {"HTTP/1.0 200 OK\r\nServer: \xFF\r\n\r\nab"}, failure(ProbeError::Transfer)},
        {"garbage status line", {"ICY 200 OK\r\n\r\nhello"}, failure(ProbeError::Transfer)},
        {"status line without code", {"HTTP/1.1 OK\r\n\r\nhello"}, failure(ProbeError::Transfer)},
        {"status line only", {"HTTP/1.0 200 OK\r\n"}, failure(ProbeError::Transfer)},
        {"closed in the headers", {"HTTP/1.0 200 OK\r\nContent-Le"}, failure(ProbeError::Transfer)},
        {"nothing at all", {""}, failure(ProbeError::Transfer)},
        {"reset without reply", testing::reset_answer(), failure(ProbeError::Transfer)},
        {"trickled",
         {.bytes = testing::http_answer(200, "hello").bytes, .piece = 3, .pause = 5ms},
         replied(200, "hello")},
        {"delayed", {.bytes = testing::http_answer(200, "late").bytes, .delay = 100ms}, replied(200, "late")},
        // Reading ends as soon as the declared length is there, without waiting for the close.
        {"framed, kept open",
         {.bytes = testing::http_answer(200, "hello").bytes, .end = FakeAnswer::End::KeepOpen},
         replied(200, "hello")},
        {"framed with zero length, kept open",
         {.bytes = "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n", .end = FakeAnswer::End::KeepOpen},
         replied(204, "")},
    };
    for (const auto& c : cases) {
        FakeUnit unit;
        unit.answer("/api/mac", c.answer);
        EXPECT_EQ(get(unit, "/api/mac", patient(unit)), c.expected) << c.name;
        EXPECT_EQ(unit.request_count("/api/mac"), 1u) << c.name << ": only a time-out is retried";
        EXPECT_TRUE(unit.wait_for_no_connections(5s)) << c.name << ": the connection stays open";
    }
}

TEST(HttpGet, StopsReadingPastTheSizeBound) {
    FakeUnit unit;
    // 20000 bytes and then silence: only the size bound can end reading before the deadline.
    FakeAnswer answer = testing::http_answer_unframed(200, "");
    const std::size_t header_size = answer.bytes.size();
    answer.bytes += std::string(20000 - header_size, 'x');
    answer.end = FakeAnswer::End::KeepOpen;
    unit.answer("/big", answer);

    const auto result = get(unit, "/big", patient(unit));
    ASSERT_TRUE(result && std::holds_alternative<HttpReply>(*result));
    const HttpReply& big = std::get<HttpReply>(*result);
    EXPECT_EQ(big.status, 200);
    // Reading stops at the first receive (at most 2048 bytes) that takes the total past 16384.
    EXPECT_GT(header_size + big.body.size(), 16384u);
    EXPECT_LE(header_size + big.body.size(), 16384u + 2048u);
    EXPECT_EQ(big.body, std::string(big.body.size(), 'x'));
}

TEST(HttpGet, RetriesATimeOutOnceWithTwiceTheTime) {
    const struct {
        const char* name;
        FakeAnswer answer;
    } cases[] = {
        {"never answers", testing::silent_answer()},
        // Without a length only the end of the stream ends the reply.
        {"unframed, kept open",
         {.bytes = testing::http_answer_unframed(200, "hello").bytes, .end = FakeAnswer::End::KeepOpen}},
        {"chunked, kept open",
         {.bytes = reply_bytes("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, testing::chunked_body({"hello"})),
          .end = FakeAnswer::End::KeepOpen}},
        {"trickles too slowly",
         {.bytes = testing::http_answer(200, std::string(100, 'x')).bytes, .piece = 4, .pause = 100ms}},
    };
    for (const auto& c : cases) {
        FakeUnit unit;
        unit.answer("/api/mac", c.answer);
        EXPECT_EQ(get(unit, "/api/mac", quick(unit.port())), failure(ProbeError::Timeout)) << c.name;
        EXPECT_EQ(unit.request_count("/api/mac"), 2u) << c.name;
        EXPECT_TRUE(unit.wait_for_no_connections(5s)) << c.name << ": a timed-out connection stays open";
    }
}

// A unit that always answers after one and a half exchange time-outs misses the first attempt
// and is heard on the second, which has twice the time. The margins of half a time-out on either
// side leave room for a slow machine.
TEST(HttpGet, SecondAttemptHasTwiceTheTimeAndCanSucceed) {
    FakeUnit unit;
    const ProbeSettings settings{.connect_timeout = 5s, .exchange_timeout = 2s, .port = unit.port()};
    unit.answer("/api/mac", {.bytes = testing::http_answer(200, "00:1A:2B:3C:4D:5E").bytes,
                             .delay = settings.exchange_timeout * 3 / 2});
    EXPECT_EQ(get(unit, "/api/mac", settings), replied(200, "00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(unit.request_count("/api/mac"), 2u);
}

TEST(HttpGet, SingleCallIsNotRetried) {
    FakeUnit unit;
    unit.answer("/api/mac", testing::silent_answer());
    const auto result = testing::run_task(http_get(unit.address(), unit.port(), "/api/mac", 2s, 300ms));
    EXPECT_EQ(result, failure(ProbeError::Timeout));
    EXPECT_EQ(unit.request_count(), 1u);
}

TEST(HttpGet, RefusedOrUnansweredConnectionIsNotRetried) {
    const Ipv4 loopback = make_ipv4(127, 0, 0, 1);
    EXPECT_EQ(get(loopback, "/api/mac", quick(testing::unused_port())), failure(ProbeError::Refused));

    testing::StalledListener stalled;
    ProbeSettings settings = quick(stalled.port());
    settings.connect_timeout = 200ms;
    EXPECT_EQ(get(loopback, "/api/mac", settings), failure(ProbeError::Connect));
}

// Each phase has its own deadline: connecting is bounded by the connect time-out alone, and once
// connected the exchange has the whole exchange time-out, however short the connect time-out was.
TEST(HttpGet, ConnectAndExchangeHaveADeadlineEach) {
    testing::StalledListener stalled;
    const ProbeSettings unanswered{.connect_timeout = 200ms, .exchange_timeout = 1h, .port = stalled.port()};
    EXPECT_EQ(get(make_ipv4(127, 0, 0, 1), "/api/mac", unanswered), failure(ProbeError::Connect));

    FakeUnit unit;
    unit.answer("/api/mac", {.bytes = testing::http_answer(200, "late").bytes, .delay = 400ms});
    const ProbeSettings slow_reply{.connect_timeout = 100ms, .exchange_timeout = 5s, .port = unit.port()};
    EXPECT_EQ(get(unit, "/api/mac", slow_reply), replied(200, "late"));
    EXPECT_EQ(unit.request_count(), 1u);
}

asio::awaitable<bool> abandon_after(FakeUnit* unit, Duration limit) {
    auto result = co_await testing::with_timeout(http_get(unit->address(), unit->port(), "/api/mac", 10s, 10s), limit);
    co_return result.has_value();
}

TEST(HttpGet, AbandonedCallClosesItsConnection) {
    FakeUnit unit;
    unit.answer("/api/mac", testing::silent_answer());
    EXPECT_EQ(testing::run_task(abandon_after(&unit, 200ms)), std::optional(false));
    EXPECT_EQ(unit.request_count(), 1u);
    EXPECT_TRUE(unit.wait_for_no_connections(5s));
}

TEST(HttpGet, ManyCallsAtOnceOnThePool) {
    FakeUnit unit;
    unit.answer("/api/mac", {.bytes = testing::http_answer(200, "00:1A:2B:3C:4D:5E").bytes, .delay = 300ms});
    const auto runtime = start_runtime(4);
    std::vector<std::future<ProbeResult>> calls;
    for (int i = 0; i < 64; ++i) {
        calls.push_back(asio::co_spawn(task_strand(*runtime),
                                       http_get_retrying(patient(unit), unit.address(), "/api/mac"), asio::use_future));
    }
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(std::optional(call.get()), replied(200, "00:1A:2B:3C:4D:5E"));
    }
    EXPECT_EQ(unit.request_count(), 64u);
    EXPECT_GT(unit.peak_connections(), 1u);
}

// Calls spawned straight on the pool, without a strand, whose replies come at about the moment
// their exchange deadline passes: the deadline's handler and the call must still take turns (the
// thread sanitizer build shows it when they do not), and every outcome is one of the two.
TEST(HttpGet, SafeOnAPoolExecutorWithoutStrand) {
    FakeUnit unit;
    unit.answer("/api/mac", {.bytes = testing::http_answer(200, "on time").bytes, .delay = 20ms});
    const ProbeSettings photo_finish{.connect_timeout = 5s, .exchange_timeout = 20ms, .port = unit.port()};
    const auto runtime = start_runtime(4);
    std::vector<std::future<ProbeResult>> calls;
    for (int i = 0; i < 100; ++i) {
        calls.push_back(asio::co_spawn(runtime->context, http_get_retrying(photo_finish, unit.address(), "/api/mac"),
                                       asio::use_future));
    }
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
        const std::optional<ProbeResult> result = call.get();
        EXPECT_TRUE(result == replied(200, "on time") || result == failure(ProbeError::Timeout));
    }
    EXPECT_TRUE(unit.wait_for_no_connections(5s));
}

}  // namespace
}  // namespace korvo
