// Sweep of 127.0.0.0/16 (65536 addresses) inside a network namespace of its own, where all of
// 127.0.0.0/8 is local: an address with a listener answers, every other one refuses at once.
//
//   bench_sweep sweep refused     one unit at 127.0.0.1 answers /api/mac; every other address refuses
//   bench_sweep sweep answering   every address answers HTTP (a 404, so nothing is reported)
//   bench_sweep bare refused      the same two cases with a plain epoll loop that keeps 64
//   bench_sweep bare answering    non-blocking connections in flight: the floor for this machine
//   bench_sweep sweep FIRST LAST  the product's sweep of FIRST to LAST in the network namespace it
//                                 is started in, on port 80 (bench/sweep_link.sh, on a link whose
//                                 silent addresses the system's neighbour resolution settles)
//
// One case per process, so that its peak memory is its own. The answering server runs in a child
// process, so that its work is not counted. Prints one line: case, wall time, CPU time per address,
// peak resident memory, and what was found.

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/runtime.hpp"
#include "core/sweep/sweep_range.hpp"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t bench_port = 80;
constexpr Ipv4 first_address = make_ipv4(127, 0, 0, 0);
constexpr Ipv4 last_address = make_ipv4(127, 0, 255, 255);
constexpr std::uint32_t range_size = last_address.value - first_address.value + 1;
constexpr int in_flight = 64;
constexpr std::string_view unit_reply = "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\n02:00:00:00:00:01";
constexpr std::string_view stranger_reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

bool fail(const char* what) {
    std::fprintf(stderr, "bench_sweep: %s: %s\n", what, std::strerror(errno));
    return false;
}

// A fresh network namespace for this process with its loopback interface up.
bool enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        return fail("unshare(CLONE_NEWNET) (run as root)");
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return up || fail("bringing up lo");
}

// The server: reads each request up to its empty line, answers, closes.
asio::awaitable<void> answer_one(asio::ip::tcp::socket socket, std::string_view reply) {
    std::array<char, 1024> area{};
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        auto [error, received] = co_await socket.async_read_some(asio::buffer(area), as_values);
        if (error) {
            co_return;
        }
        request.append(area.data(), received);
    }
    co_await asio::async_write(socket, asio::buffer(reply), as_values);
}

asio::awaitable<void> serve(asio::ip::tcp::acceptor& acceptor, std::string_view reply) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(as_values);
        if (!error) {
            asio::co_spawn(acceptor.get_executor(), answer_one(std::move(socket), reply), asio::detached);
        }
    }
}

// Starts the answering server in a child process: on 127.0.0.1 only, or on every address.
pid_t start_server(bool every_address) {
    asio::io_context context;
    const auto address = every_address ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback();
    asio::ip::tcp::acceptor acceptor(context, {address, bench_port});
    acceptor.listen(1024);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
        context.notify_fork(asio::io_context::fork_child);
        asio::co_spawn(context, serve(acceptor, every_address ? stranger_reply : unit_reply), asio::detached);
        context.run();
        _exit(0);
    }
    return child;  // the parent's copy of the acceptor closes with this scope
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

asio::awaitable<UnitIdentity> identity_from_answer(IdentifyRequest request, ProbeSettings) {
    UnitIdentity identity{.starting = true};
    if (request.known_mac) {
        identity = UnitIdentity{.mac = request.known_mac->mac, .interface = request.known_mac->interface};
    }
    co_return identity;
}

struct SweepOutcome {
    SweepCounts counts;
    std::size_t found = 0;
};

// As a scan runs it: one task on a strand of the runtime, whose executor the session takes over.
asio::awaitable<SweepOutcome> scan_task(EventSink sink, Ipv4 first, Ipv4 last) {
    auto session = make_scan_session(ProbeSettings{}, make_stop_signal(), std::move(sink),
                                     co_await asio::this_coro::executor, identity_from_answer);
    SweepSettings settings;
    settings.port = bench_port;
    SweepOutcome outcome;
    outcome.counts = co_await sweep_range(session, settings, first, last);
    co_await session->wait_for_identifications(10s);
    outcome.found = session->read_table([](const DeviceTable& table) { return table.devices().size(); }).first;
    co_return outcome;
}

// The product's sweep on the product's runtime; identification answers from the sweep's MAC alone.
std::string run_sweep(Ipv4 first = first_address, Ipv4 last = last_address) {
    auto runtime = start_runtime();
    auto events = std::make_shared<std::atomic<std::uint64_t>>(0);
    EventSink sink{[events](const ScanEvent&) { ++*events; }};
    const SweepOutcome outcome =
        asio::co_spawn(task_strand(*runtime), scan_task(std::move(sink), first, last), asio::use_future).get();
    return "scanned " + std::to_string(outcome.counts.scanned) + "/" + std::to_string(outcome.counts.total) +
           ", found " + std::to_string(outcome.found) + ", " + std::to_string(events->load()) + " events";
}

// The floor: one thread, one epoll set, 64 non-blocking connections in flight. A connection that
// is refused ends there; one that is accepted sends a GET and reads until the server closes.
std::string run_bare() {
    constexpr std::string_view request =
        "GET /api/mac HTTP/1.0\r\nHost: 127.0.0.0\r\nUser-Agent: bench\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    struct Slot {
        int fd = -1;
        bool connected = false;
    };
    const int epoll = epoll_create1(0);
    std::vector<Slot> slots(in_flight);
    std::uint32_t next = 0;
    std::uint32_t done = 0;
    std::uint32_t answered = 0;
    std::array<char, 2048> area{};

    const auto finish = [&](Slot& slot) {
        close(slot.fd);  // also removes it from the epoll set
        slot = Slot{};
        ++done;
    };
    const auto start = [&](Slot& slot, int index) {
        while (next < range_size) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(bench_port);
            to.sin_addr.s_addr = htonl(first_address.value + next++);
            slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (connect(slot.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
                epoll_event event{.events = EPOLLOUT, .data = {.u32 = static_cast<std::uint32_t>(index)}};
                epoll_ctl(epoll, EPOLL_CTL_ADD, slot.fd, &event);
                return;
            }
            finish(slot);  // refused at once
        }
    };
    for (int i = 0; i < in_flight; ++i) {
        start(slots[i], i);
    }
    std::array<epoll_event, in_flight> ready{};
    while (done < range_size) {
        const int count = epoll_wait(epoll, ready.data(), in_flight, 1000);
        for (int r = 0; r < count; ++r) {
            const int index = static_cast<int>(ready[r].data.u32);
            Slot& slot = slots[index];
            if (!slot.connected) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0 || send(slot.fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) {
                    finish(slot);
                    start(slot, index);
                    continue;
                }
                slot.connected = true;
                epoll_event event{.events = EPOLLIN, .data = {.u32 = static_cast<std::uint32_t>(index)}};
                epoll_ctl(epoll, EPOLL_CTL_MOD, slot.fd, &event);
                continue;
            }
            ssize_t received = 0;
            while ((received = recv(slot.fd, area.data(), area.size(), 0)) > 0) {
            }
            if (received == 0 || errno != EAGAIN) {
                ++answered;
                finish(slot);
                start(slot, index);
            }
        }
    }
    close(epoll);
    return "scanned " + std::to_string(done) + "/" + std::to_string(range_size) + ", answered " +
           std::to_string(answered);
}

}  // namespace

// The sweep of a range in the namespace the process runs in, timed until sweep_range returns.
int sweep_here(const char* first_text, const char* last_text) {
    const auto first = parse_ipv4(first_text);
    const auto last = parse_ipv4(last_text);
    if (!first || !last || *last < *first) {
        std::fprintf(stderr, "usage: bench_sweep sweep FIRST LAST\n");
        return 2;
    }
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    const std::string outcome = run_sweep(*first, *last);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sweep %s-%s  wall %7.3f s  cpu %7.3f s  (%s)\n", first_text, last_text, wall,
                cpu_seconds() - cpu_before, outcome.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "sweep") {
        return sweep_here(argv[2], argv[3]);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sweep sweep|bare refused|answering\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::string_view scenario = argv[2];
    if ((kind != "sweep" && kind != "bare") || (scenario != "refused" && scenario != "answering")) {
        std::fprintf(stderr, "usage: bench_sweep sweep|bare refused|answering\n");
        return 2;
    }
    if (!enter_private_network()) {
        return 1;
    }
    const pid_t server = start_server(scenario == "answering");
    if (server < 0) {
        return fail("fork");
    }

    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    const std::string outcome = kind == "sweep" ? run_sweep() : run_bare();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::printf("%-5s %-9s  wall %7.3f s  cpu %7.3f s  %6.2f us/address  peak %6.2f MiB  (%s)\n", kind.data(),
                scenario.data(), wall, cpu, cpu / range_size * 1e6, peak_mib(), outcome.c_str());
    return 0;
}
