#pragma once
// A fake unit: a small HTTP server for tests with a scripted answer per path, able to misbehave
// in the ways a unit or a stranger on the network might (silence, trickling, resets, garbage).
// It runs on its own thread and io_context and records what it saw: every raw request, requests
// per path, and how many connections were open at once.
//
// The listening socket is made in the constructor, on the calling thread: to put a fake unit in a
// network namespace, construct it on a thread inside that namespace (see run_in in netns.hpp),
// for example as a std::unique_ptr<FakeUnit>.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"

namespace korvo::testing {

// What the fake unit does with one request, once it has read it: wait, send bytes (at once or in
// pieces), then end the connection.
struct FakeAnswer {
    enum class End {
        Close,     // orderly close: the client sees the end of stream
        Reset,     // SO_LINGER 0 close: the client sees a connection reset
        KeepOpen,  // hold the connection until the client closes it
    };
    std::string bytes;      // sent exactly as given
    Duration delay{};       // before the first byte
    std::size_t piece = 0;  // when not 0, the bytes go out in pieces of this many...
    Duration pause{};       // ...with this pause before each piece after the first
    End end = End::Close;
};

// "HTTP/1.0 <status> <reason>", Content-Type, Content-Length and the body; closes after it.
FakeAnswer http_answer(std::uint16_t status, std::string_view body);
// The same without Content-Length: the body ends where the connection ends.
FakeAnswer http_answer_unframed(std::uint16_t status, std::string_view body);
// A reply exactly as given: the status line, each header line, the empty line, the body.
std::string reply_bytes(std::string_view status_line, const std::vector<std::string>& headers, std::string_view body);
// A chunked body of the given chunks (sizes in hex), ended by the zero-size chunk and an empty line.
std::string chunked_body(const std::vector<std::string>& chunks);
// Reads the request and never answers, holding the connection open.
FakeAnswer silent_answer();
// Reads the request and resets the connection without a byte of reply.
FakeAnswer reset_answer();

struct FakeUnitOptions {
    Ipv4 address = make_ipv4(127, 0, 0, 1);  // any local address, for example 127.0.0.9
    std::uint16_t port = 0;                  // 0: an ephemeral port
};

class FakeUnit {
public:
    explicit FakeUnit(FakeUnitOptions options = {});
    ~FakeUnit();  // stops at once: open connections are closed, the thread joined
    FakeUnit(const FakeUnit&) = delete;
    FakeUnit& operator=(const FakeUnit&) = delete;

    Ipv4 address() const { return address_; }
    std::uint16_t port() const { return port_; }

    // The answer to every request for path (the path as in the request line, /api/mac).
    void answer(const std::string& path, FakeAnswer answer);
    // An answer for the next request for path only; several queue up in order, and the standing
    // answer applies again when they are used up.
    void answer_once(const std::string& path, FakeAnswer answer);
    // The answer for paths without one of their own; at first a 404 with an empty body.
    void answer_others(FakeAnswer answer);

    std::size_t request_count(const std::string& path) const;
    std::size_t request_count() const;          // all paths
    std::vector<std::string> requests() const;  // every request as received, in arrival order
    std::size_t open_connections() const;
    std::size_t peak_connections() const;  // most connections open at the same time so far

    // Bounded waits for the fake unit's side to catch up; false when limit passed first.
    bool wait_for_requests(std::size_t count, Duration limit) const;
    bool wait_for_no_connections(Duration limit) const;

    struct State;  // shared with the connections' coroutines

private:
    Ipv4 address_;
    std::uint16_t port_ = 0;
    std::shared_ptr<State> state_;
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_{context_};
    std::thread thread_;
};

// A listener whose accept queue is full, so that a connection attempt to it is never answered:
// connecting runs into its time-out, as towards an address where nothing answers.
class StalledListener {
public:
    StalledListener();
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_{context_};
    asio::ip::tcp::socket filler_{context_};  // the one connection the queue holds, never accepted
};

// A loopback port where nothing listens (connecting is refused), free when this was called.
std::uint16_t unused_port();

}  // namespace korvo::testing
