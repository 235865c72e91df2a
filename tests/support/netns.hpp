#pragma once
// Network namespaces for tests: a test builds its own small network (veth pairs, addresses, links
// that are down) and runs code inside it on threads of its own, without touching the machine's
// network. Linux only; the tests run as root.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

namespace korvo::testing {

// Runs a command through /bin/sh. On failure the command and its output are added to the test's
// failure message, and false is returned.
bool run_shell(const std::string& command);

// Runs a command through /bin/sh and returns what it printed on stdout; nullopt (and a test
// failure with its error output) when it exits with another status than 0.
std::optional<std::string> shell_output(const std::string& command);

// A network namespace of this test run, deleted with the object (and the interfaces in it with the
// namespace). Names are k37t-<pid>-<n>, unique across parallel test processes; namespaces left by
// processes that have died are deleted whenever a new one is created.
struct NetNamespace {
    std::string name;

    NetNamespace() = default;
    explicit NetNamespace(std::string created) : name(std::move(created)) {}
    NetNamespace(NetNamespace&& other) noexcept : name(std::exchange(other.name, {})) {}
    NetNamespace& operator=(NetNamespace&& other) noexcept;
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;
    ~NetNamespace();

    // Runs `ip <arguments>` inside the namespace, for example ns.ip("addr add 10.0.0.1/24 dev v0").
    bool ip(const std::string& arguments) const;
};

// A new namespace with its loopback interface up; nullopt (and a test failure) if it cannot be made.
std::optional<NetNamespace> create_namespace();

// Moves the calling thread into the namespace; only that thread changes. Call it on threads of
// your own, never on the test's main thread.
bool enter_namespace(const NetNamespace& ns);

// Runs fn on a new thread inside the namespace and returns its result. If the thread cannot enter
// the namespace, the test fails and a value-initialised result is returned.
template <class F>
std::invoke_result_t<F> run_in(const NetNamespace& ns, F fn) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        std::thread([&] {
            if (enter_namespace(ns)) {
                fn();
            }
        }).join();
    } else {
        R result{};
        std::thread([&] {
            if (enter_namespace(ns)) {
                result = fn();
            }
        }).join();
        return result;
    }
}

// An io_context run by threads that live inside a namespace: every socket its tasks open belongs to
// that namespace. Stops and joins on destruction.
struct NamespaceRuntime {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> threads;

    NamespaceRuntime(const NetNamespace& ns, unsigned thread_count = 2);
    NamespaceRuntime(const NamespaceRuntime&) = delete;
    NamespaceRuntime& operator=(const NamespaceRuntime&) = delete;
    ~NamespaceRuntime();
};

// Two namespaces joined by a veth pair, both ends up: "scan0" in the scanner namespace (where the
// code under test runs) and "unit0" in the units namespace (where simulated units live).
struct LinkedNamespaces {
    NetNamespace scanner;
    NetNamespace units;
    static constexpr const char* scanner_interface = "scan0";
    static constexpr const char* units_interface = "unit0";

    // Adds an address in prefix form, such as "10.77.0.1/24", to one end.
    bool add_scanner_address(const std::string& cidr) const;
    bool add_units_address(const std::string& cidr) const;
};

std::optional<LinkedNamespaces> create_linked_namespaces();

}  // namespace korvo::testing
