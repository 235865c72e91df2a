// The cost of the session's concurrency: reports from several threads, identifications finishing
// on the runtime's pool, merges into the device table and events out in order, until every
// identification has settled. Two ways of serialising the table are compared on the same work:
//
//   bench_session locks SCENARIO    the product's session: the table, the identifications under
//                                   way and the outbox under their own locks
//   bench_session strand SCENARIO   the same table owned by one strand: every report, merge and
//                                   event is a handler posted to it (written here only to measure)
//
//   SCENARIO distinct   2 reporters (the sweep's loop and discovery), 65536 addresses reported
//                       once each: every report starts an identification
//   SCENARIO repeats    4 reporters, 65536 reports of 768 addresses: most reports join an
//                       identification under way or find a ready unit
//
// Identification answers at once (after one post, so that merges interleave), and the sink only
// counts, so what is measured is the serialisation itself. Prints one line: mode, scenario, wall
// time, CPU time per report, events sent.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/runtime.hpp"
#include "core/session/scan_session.hpp"

namespace {

using namespace korvo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t report_total = 65536;
constexpr std::uint32_t repeated_addresses = 768;
constexpr std::uint32_t progress_every = 64;  // a progress event per this many reports, as a sweep sends
constexpr Duration settle_limit = 120s;
const Ipv4 first_address = make_ipv4(10, 0, 0, 0);

struct Scenario {
    unsigned reporters = 0;
    std::uint32_t addresses = 0;  // the reports cycle over this many addresses
};

UnitIdentity ready_unit(Ipv4 address) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X", (address.value >> 16) & 0xFF, (address.value >> 8) & 0xFF,
                  address.value & 0xFF);
    return UnitIdentity{.mac = parse_mac(mac), .product = Product::Orb, .firmware = "1.0", .status = "OK"};
}

asio::awaitable<UnitIdentity> answer_at_once(Ipv4 address) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return ready_unit(address);
}

// As the session's identifications do: a stop abandons the identification under way.
asio::awaitable<std::optional<UnitIdentity>> answer_unless_stopped(std::shared_ptr<StopSignal> stop, Ipv4 address) {
    using namespace asio::experimental::awaitable_operators;
    asio::awaitable<UnitIdentity> identifying = answer_at_once(address);
    asio::awaitable<bool> stopping = wait_for_stop(std::move(stop), Clock::time_point::max());
    auto outcome = co_await (std::move(identifying) || std::move(stopping));
    if (auto* identity = std::get_if<0>(&outcome)) {
        co_return std::move(*identity);
    }
    co_return std::nullopt;
}

// Runs the reporters, each on a thread of its own, and returns when they are done.
template <class Report, class Progress>
void report_from_threads(const Scenario& scenario, Report report, Progress progress) {
    std::vector<std::thread> reporters;
    const std::uint32_t per_reporter = report_total / scenario.reporters;
    for (unsigned r = 0; r < scenario.reporters; ++r) {
        reporters.emplace_back([&, r] {
            std::minstd_rand random(r + 1);
            for (std::uint32_t i = 0; i < per_reporter; ++i) {
                const std::uint32_t index = scenario.addresses == report_total
                                                ? r * per_reporter + i
                                                : static_cast<std::uint32_t>(random() % scenario.addresses);
                report(Ipv4{first_address.value + index}, r % 2 ? FindSource::Discovery : FindSource::Sweep);
                if (i % progress_every == 0) {
                    progress(ProgressEvent{i, per_reporter});
                }
            }
        });
    }
    for (auto& reporter : reporters) {
        reporter.join();
    }
}

std::uint64_t run_with_locks(Runtime& runtime, const Scenario& scenario) {
    auto events = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto session = make_scan_session(
        ProbeSettings{}, make_stop_signal(), EventSink{[events](const ScanEvent&) { events->fetch_add(1); }},
        runtime.context.get_executor(),
        [](IdentifyRequest request, ProbeSettings) { return answer_at_once(request.address); });
    report_from_threads(
        scenario,
        [&](Ipv4 address, FindSource source) { session->report_found(IdentifyRequest{.address = address}, source); },
        [&](ProgressEvent progress) { session->emit(progress); });
    asio::co_spawn(runtime.context, session->wait_for_identifications(settle_limit), asio::use_future).get();
    return events->load();
}

// The alternative: one strand owns the table, the identifications under way and the sink.
struct StrandSession {
    explicit StrandSession(Runtime& owner) : runtime(owner), strand(asio::make_strand(owner.context)) {}
    Runtime& runtime;
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<StopSignal> stop = make_stop_signal();
    DeviceTable table;
    std::unordered_map<Ipv4, std::set<FindSource>> pending;
    std::uint32_t in_flight = 0;
    std::uint64_t events = 0;
    bool draining = false;
    std::promise<void> settled;
};

void send_on_strand(StrandSession& session, std::vector<DeviceEvent> changes) {
    session.events += changes.size();
}

void settle_if_idle(StrandSession& session) {
    if (session.draining && session.in_flight == 0) {
        session.draining = false;
        session.settled.set_value();
    }
}

void merge_on_strand(const std::shared_ptr<StrandSession>& session, Ipv4 address, const UnitIdentity& identity) {
    std::set<FindSource> sources;
    if (const auto found = session->pending.find(address); found != session->pending.end()) {
        sources = std::move(found->second);
        session->pending.erase(found);
    }
    send_on_strand(*session, session->table.merge(address, identity, sources));
    --session->in_flight;
    settle_if_idle(*session);
}

void report_to_strand(const std::shared_ptr<StrandSession>& session, Ipv4 address, FindSource source) {
    asio::dispatch(session->strand, [session, address, source] {
        if (const auto found = session->pending.find(address); found != session->pending.end()) {
            found->second.insert(source);
            return;
        }
        FoundMark mark = session->table.mark_found(address, source);
        send_on_strand(*session, std::move(mark.events));
        if (mark.ready) {
            return;
        }
        session->pending[address].insert(source);
        ++session->in_flight;
        asio::co_spawn(asio::make_strand(session->runtime.context), answer_unless_stopped(session->stop, address),
                       [session, address](const std::exception_ptr&, std::optional<UnitIdentity> identity) {
                           asio::dispatch(session->strand, [session, address, identity = std::move(identity)] {
                               merge_on_strand(session, address, identity.value_or(UnitIdentity{}));
                           });
                       });
    });
}

std::uint64_t run_on_strand(Runtime& runtime, const Scenario& scenario) {
    auto session = std::make_shared<StrandSession>(runtime);
    report_from_threads(
        scenario, [&](Ipv4 address, FindSource source) { report_to_strand(session, address, source); },
        [&](ProgressEvent) { asio::dispatch(session->strand, [session] { ++session->events; }); });
    std::future<void> settled = session->settled.get_future();
    asio::dispatch(session->strand, [session] {
        session->draining = true;
        settle_if_idle(*session);
    });
    if (settled.wait_for(settle_limit) != std::future_status::ready) {
        std::fprintf(stderr, "bench_session: identifications did not settle\n");
        return 0;
    }
    // The handler that settled ran after every report, progress and merge, on the same strand.
    return session->events;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const std::string_view scenario_name = argc > 2 ? argv[2] : "";
    Scenario scenario;
    if (scenario_name == "distinct") {
        scenario = Scenario{2, report_total};
    } else if (scenario_name == "repeats") {
        scenario = Scenario{4, repeated_addresses};
    }
    if ((mode != "locks" && mode != "strand") || scenario.reporters == 0) {
        std::fprintf(stderr, "usage: bench_session locks|strand distinct|repeats\n");
        return 2;
    }
    auto runtime = start_runtime();
    const auto started = Clock::now();
    const double cpu_before = cpu_seconds();
    const std::uint64_t events =
        mode == "locks" ? run_with_locks(*runtime, scenario) : run_on_strand(*runtime, scenario);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = cpu_seconds() - cpu_before;
    std::printf("%-6s %-8s wall %7.3f s  cpu %7.3f s  %6.2f us/report  (%llu events)\n", mode.data(),
                scenario_name.data(), wall, cpu, cpu * 1e6 / report_total, static_cast<unsigned long long>(events));
    return 0;
}
