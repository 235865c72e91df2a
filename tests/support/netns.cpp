/*
 * Builds Linux network namespaces for tests by running the ip command through a shell, and runs
 * threads inside them. A NetNamespace owns the namespace it names and deletes it when it ends, so
 * an early return cleans up after itself. Two of them can be joined by a virtual cable, and a
 * NamespaceRuntime runs an io_context on threads that have entered one. Failed steps are reported
 * as test failures where they happen, and callers get false or an empty optional.
 */
#include "support/netns.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <string_view>

namespace korvo::testing {
namespace {

// Creation and clean-up both rely on this prefix being followed by the process id and a dash.
constexpr std::string_view name_prefix = "k37t-";
constexpr const char* netns_dir = "/run/netns";

// Runs a command and returns its exit status and what it printed (with its error output unless
// that is redirected in the command).
std::pair<int, std::string> capture(const std::string& command, bool with_errors = true) {
    std::string output;
    FILE* pipe = popen((with_errors ? command + " 2>&1" : command).c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    std::array<char, 256> chunk{};
    // Reads up to the end of output before pclose, as a command could otherwise block on a full
    // pipe. Longer lines arrive in pieces of 255 characters and are joined again here.
    while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        output += chunk.data();
    }
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and is reported as -1, like a failed popen.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A namespace named k37t-<pid>-<n> whose process is gone was left by a test that crashed.
void delete_abandoned_namespaces() {
    std::error_code error;
    // With the error argument a directory that does not exist yields an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(netns_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(name_prefix)) {
            continue;
        }
        const std::string rest = name.substr(name_prefix.size());
        // For k37t-4711-0 the rest is "4711-0" and the process id "4711". Namespaces of running
        // test processes, this one included, have an entry in /proc and are kept.
        const std::string pid = rest.substr(0, rest.find('-'));
        if (!pid.empty() && !std::filesystem::exists("/proc/" + pid)) {
            capture("ip netns delete " + name);
        }
    }
}

}  // namespace

bool run_shell(const std::string& command) {
    const auto [status, output] = capture(command);
    if (status != 0) {
        ADD_FAILURE() << "command failed (" << status << "): " << command << "\n" << output;
        return false;
    }
    return true;
}

// Returns standard output alone. Error output goes to a file of its own, so that warnings do not
// mix with text the test wants to parse, and is shown if the command fails.
std::optional<std::string> shell_output(const std::string& command) {
    // The counter keeps names apart between calls and threads, the process id between test
    // processes.
    static std::atomic<unsigned> counter{0};
    const std::string errors =
        "/tmp/k37t-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".stderr";
    const auto [status, output] = capture(command + " 2>" + errors, false);
    if (status != 0) {
        const auto [ignored, text] = capture("cat " + errors);
        ADD_FAILURE() << "command failed (" << status << "): " << command << "\n" << text;
    }
    std::filesystem::remove(errors);
    if (status != 0) {
        return std::nullopt;
    }
    return output;
}

NetNamespace& NetNamespace::operator=(NetNamespace&& other) noexcept {
    if (this != &other) {
        if (!name.empty()) {
            capture("ip netns delete " + name);
        }
        // Leaves the other object without a name, so its destructor deletes nothing and the
        // namespace keeps one owner.
        name = std::exchange(other.name, {});
    }
    return *this;
}

NetNamespace::~NetNamespace() {
    if (!name.empty()) {
        // Uses capture and not run_shell, so a failing delete does not fail the test.
        capture("ip netns delete " + name);
    }
}

bool NetNamespace::ip(const std::string& arguments) const {
    return run_shell("ip -n " + name + " " + arguments);
}

std::optional<NetNamespace> create_namespace() {
    static std::atomic<unsigned> counter{0};
    delete_abandoned_namespaces();
    const std::string name =
        std::string(name_prefix) + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    if (!run_shell("ip netns add " + name)) {
        return std::nullopt;
    }
    // Takes ownership right after the creation, so the namespace is deleted again if the next step
    // fails. The loopback interface of a new namespace is down until it is set up.
    NetNamespace ns(name);
    if (!ns.ip("link set lo up")) {
        return std::nullopt;
    }
    return ns;
}

bool enter_namespace(const NetNamespace& ns) {
    const std::string path = std::string(netns_dir) + "/" + ns.name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    // Moves the calling thread only; the process's other threads stay where they are. The
    // descriptor is not needed after that.
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (!entered) {
        ADD_FAILURE() << "cannot enter namespace " << ns.name;
    }
    return entered;
}

NamespaceRuntime::NamespaceRuntime(const NetNamespace& ns, unsigned thread_count) {
    std::latch entered(thread_count);  // ns is only borrowed until every thread is inside
    for (unsigned i = 0; i < thread_count; ++i) {
        // Captures the namespace and the latch by reference, which holds because the constructor
        // does not return before each thread has counted down.
        threads.emplace_back([this, &ns, &entered] {
            const bool inside = enter_namespace(ns);
            // Counts down after a failure too, or the constructor would wait forever.
            entered.count_down();
            if (inside) {
                context.run();
            }
        });
    }
    entered.wait();
}

NamespaceRuntime::~NamespaceRuntime() {
    work.reset();
    // Makes run() return even with operations pending, so the joins below can finish before the
    // context is destroyed.
    context.stop();
    for (auto& thread : threads) {
        thread.join();
    }
}

bool LinkedNamespaces::add_scanner_address(const std::string& cidr) const {
    return scanner.ip("addr add " + cidr + " dev " + scanner_interface);
}

bool LinkedNamespaces::add_units_address(const std::string& cidr) const {
    return units.ip("addr add " + cidr + " dev " + units_interface);
}

std::optional<LinkedNamespaces> create_linked_namespaces() {
    auto scanner = create_namespace();
    auto units = create_namespace();
    // If just one was created, its destructor deletes it on return.
    if (!scanner || !units) {
        return std::nullopt;
    }
    LinkedNamespaces linked{std::move(*scanner), std::move(*units)};
    // The order matters: the link must exist before its ends can be set up, and its peer is
    // created directly inside the other namespace. The chain stops at the first failure, and both
    // namespaces are then deleted.
    const bool ok =
        linked.scanner.ip(std::string("link add ") + LinkedNamespaces::scanner_interface + " type veth peer name " +
                          LinkedNamespaces::units_interface + " netns " + linked.units.name) &&
        linked.scanner.ip(std::string("link set ") + LinkedNamespaces::scanner_interface + " up") &&
        linked.units.ip(std::string("link set ") + LinkedNamespaces::units_interface + " up");
    if (!ok) {
        return std::nullopt;
    }
    return linked;
}

}  // namespace korvo::testing
