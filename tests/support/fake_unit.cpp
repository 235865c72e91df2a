/*
 * Serves scripted HTTP answers from one background thread. One coroutine accepts connections and
 * starts another for each of them, which reads a request, records it, picks the answer for its
 * path, sends it and ends the connection as the answer says. Test threads set answers and read the
 * records through the same State, under its mutex, and can wait on its condition variable for
 * progress. The helpers in between build reply bytes, and the last two functions provide ports for
 * connections that stall or are refused.
 */
#include "support/fake_unit.hpp"
#include "base/runtime/as_values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace korvo::testing {

using asio::ip::tcp;

// Touched by the server thread and by test threads, so each access to the other fields holds the
// mutex. The coroutines own it jointly with the FakeUnit. The condition variable is notified when
// a request has been recorded and when a connection has ended.
struct FakeUnit::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, FakeAnswer, std::less<>> standing;
    // A queue that has been used up stays here empty, so finding the path does not mean that an
    // answer is waiting.
    std::map<std::string, std::deque<FakeAnswer>, std::less<>> once;
    FakeAnswer others = http_answer(404, "");
    std::map<std::string, std::size_t, std::less<>> counts;
    std::vector<std::string> requests;
    // Counts a connection from its acceptance until its socket has been closed, so it includes
    // clients that have not sent anything yet.
    std::size_t open = 0;
    std::size_t peak = 0;
};

namespace {

constexpr std::size_t request_limit = 65536;  // a request is never this long; stop reading there

std::string_view reason(std::uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Whatever";
    }
}

std::string status_line(std::uint16_t status) {
    return "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason(status));
}

// The path of "GET /api/mac HTTP/1.0": the text between the first and the second space.
std::string request_path(std::string_view request) {
    const std::size_t start = request.find(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    // In "GET /api/mac HTTP/1.0" the spaces are at 3 and 12, so 12 - 3 - 1 = 8 characters are
    // taken from position 4. Stopping at a line end too keeps the headers out of the path when the
    // version is absent. Without any end, npos as the count takes the whole rest.
    const std::size_t end = request.find_first_of(" \r\n", start + 1);
    return std::string(request.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
}

// The caller must hold the state's mutex. Queued answers come first and are moved out, since they
// serve one request; the standing answer and the one for other paths are copied, since they stay
// for later requests.
FakeAnswer take_answer(FakeUnit::State& state, const std::string& path) {
    if (auto queued = state.once.find(path); queued != state.once.end() && !queued->second.empty()) {
        FakeAnswer answer = std::move(queued->second.front());
        queued->second.pop_front();
        return answer;
    }
    if (auto standing = state.standing.find(path); standing != state.standing.end()) {
        return standing->second;
    }
    return state.others;
}

// The timer lives in the coroutine's frame, so it exists for the whole wait, and the server thread
// serves other connections meanwhile.
asio::awaitable<void> pause_for(Duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(as_values);
}

// Both references must outlive the sending, which holds because the caller awaits it with the
// socket and the answer in its own frame. Ten bytes in pieces of 4 go out as 4, 4 and 2 with two
// pauses. With no bytes at all the loop is skipped, which is how the silent and reset answers send
// nothing.
asio::awaitable<void> send(tcp::socket& socket, const FakeAnswer& answer) {
    if (answer.delay > Duration::zero()) {
        co_await pause_for(answer.delay);
    }
    std::string_view rest = answer.bytes;
    const std::size_t piece = answer.piece == 0 ? rest.size() : answer.piece;
    for (bool first = true; !rest.empty(); first = false) {
        if (!first && answer.pause > Duration::zero()) {
            co_await pause_for(answer.pause);
        }
        const std::string_view part = rest.substr(0, piece);
        const auto [error, written] = co_await asio::async_write(socket, asio::buffer(part), as_values);
        if (error) {
            co_return;  // the client went away; nothing more to send
        }
        rest.remove_prefix(written);
    }
}

// Reads until the client closes or fails; used to hold a connection open as long as the client does.
asio::awaitable<void> drain(tcp::socket& socket) {
    std::array<char, 2048> area{};
    for (;;) {
        const auto [error, received] = co_await socket.async_read_some(asio::buffer(area), as_values);
        if (error) {
            co_return;
        }
    }
}

// Takes the state and the socket by value, because the coroutine is detached and nobody else keeps
// them alive for it.
asio::awaitable<void> serve_connection(std::shared_ptr<FakeUnit::State> state, tcp::socket socket) {
    std::string request;
    std::array<char, 2048> area{};
    // The end of the headers is searched in everything received so far, as it may be split between
    // two reads. A body is not waited for. The size is checked before each read, so the text can
    // pass the limit by up to 2047 bytes.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < request_limit) {
        const auto [error, received] = co_await socket.async_read_some(asio::buffer(area), as_values);
        if (error) {
            // What has arrived by now is still recorded below. A client that connects and leaves
            // without a word therefore counts as a request with an empty path.
            break;
        }
        request.append(area.data(), received);
    }

    FakeAnswer answer;
    {
        // The lock ends with this block, before the next co_await. Held across a suspension it
        // would block the one thread that runs all the connections. Counting, recording and
        // choosing under one lock keeps them in step.
        std::lock_guard lock(state->mutex);
        const std::string path = request_path(request);
        ++state->counts[path];
        state->requests.push_back(request);
        answer = take_answer(*state, path);
    }
    state->changed.notify_all();

    co_await send(socket, answer);
    asio::error_code ignored;
    switch (answer.end) {
        case FakeAnswer::End::Close: break;
        // Lingering for zero seconds does nothing by itself; it turns the close below into a
        // reset.
        case FakeAnswer::End::Reset: socket.set_option(asio::socket_base::linger(true, 0), ignored); break;
        case FakeAnswer::End::KeepOpen: co_await drain(socket); break;
    }
    // Closed before it is counted out, so a test that sees no open connections knows the sockets
    // are closed.
    socket.close(ignored);
    {
        std::lock_guard lock(state->mutex);
        --state->open;
    }
    state->changed.notify_all();
}

// The acceptor is a reference to the FakeUnit's member, which works because the thread running
// this coroutine is joined before the members go.
asio::awaitable<void> accept_connections(std::shared_ptr<FakeUnit::State> state, tcp::acceptor& acceptor) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(as_values);
        if (error == asio::error::operation_aborted) {
            co_return;
        }
        if (error) {
            co_await pause_for(10ms);  // out of descriptors, say: try again soon
            continue;
        }
        {
            std::lock_guard lock(state->mutex);
            // Counted here and not in the connection's coroutine, so an accepted connection is
            // included before that coroutine has run.
            state->peak = std::max(state->peak, ++state->open);
        }
        asio::co_spawn(acceptor.get_executor(), serve_connection(state, std::move(socket)), asio::detached);
    }
}

}  // namespace

FakeAnswer http_answer(std::uint16_t status, std::string_view body) {
    return FakeAnswer{
        .bytes = reply_bytes(status_line(status),
                             {"Content-Type: text/plain", "Content-Length: " + std::to_string(body.size())}, body)};
}

FakeAnswer http_answer_unframed(std::uint16_t status, std::string_view body) {
    return FakeAnswer{.bytes = reply_bytes(status_line(status), {"Content-Type: text/plain"}, body)};
}

std::string reply_bytes(std::string_view status_line, const std::vector<std::string>& headers, std::string_view body) {
    std::string bytes(status_line);
    bytes += "\r\n";
    for (const auto& header : headers) {
        bytes += header;
        bytes += "\r\n";
    }
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

// Each chunk is its size in hex, a line end, the data and a line end: "abc" becomes
// "3\r\nabc\r\n", and a chunk of 26 bytes starts with "1a". An empty chunk would write the same
// bytes as the terminator and end the body early for the reader.
std::string chunked_body(const std::vector<std::string>& chunks) {
    std::string body;
    for (const auto& chunk : chunks) {
        std::array<char, 17> size{};
        const auto written = std::to_chars(size.data(), size.data() + size.size(), chunk.size(), 16);
        body.append(size.data(), written.ptr).append("\r\n").append(chunk).append("\r\n");
    }
    return body + "0\r\n\r\n";
}

FakeAnswer silent_answer() {
    return FakeAnswer{.end = FakeAnswer::End::KeepOpen};
}

FakeAnswer reset_answer() {
    return FakeAnswer{.end = FakeAnswer::End::Reset};
}

// The socket is listening before the constructor returns, so a client can connect at once. The
// port is read back after binding, since port 0 lets the system choose one. The accepting
// coroutine is spawned before the thread starts, as run() returns immediately when the context has
// no work.
FakeUnit::FakeUnit(FakeUnitOptions options) : address_(options.address), state_(std::make_shared<State>()) {
    const tcp::endpoint endpoint(asio::ip::address_v4(options.address.value), options.port);
    acceptor_.open(endpoint.protocol());
    // Has to come before bind to have an effect; it lets a fixed port be bound again soon after an
    // earlier server used it.
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(context_, accept_connections(state_, acceptor_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
}

// Stopping leaves the coroutines suspended where they are. The join must come before the members
// are destroyed, because the thread runs on context_.
FakeUnit::~FakeUnit() {
    context_.stop();
    thread_.join();
}

// Applies from the next request looked up; a connection already answering has its own copy.
void FakeUnit::answer(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->standing[path] = std::move(answer);
}

void FakeUnit::answer_once(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->once[path].push_back(std::move(answer));
}

void FakeUnit::answer_others(FakeAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->others = std::move(answer);
}

std::size_t FakeUnit::request_count(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    // Looks up with find, since operator[] would add an entry for each path a test asks about.
    const auto found = state_->counts.find(path);
    return found == state_->counts.end() ? 0 : found->second;
}

std::size_t FakeUnit::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

std::vector<std::string> FakeUnit::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeUnit::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

std::size_t FakeUnit::peak_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

// Compares with the total since construction, not since this call, so it returns at once when
// enough requests came earlier.
bool FakeUnit::wait_for_requests(std::size_t count, Duration limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

// Also true before the first client has connected. Waiting for the requests first rules that out,
// since a connection is counted as open before its request is recorded.
bool FakeUnit::wait_for_no_connections(Duration limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->open == 0; });
}

StalledListener::StalledListener() {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    // With a backlog of 0 the queue holds one connection; the system drops every further attempt
    // without an answer while that one waits to be accepted.
    acceptor_.listen(0);
    // Returns although nobody accepts, because the system completes the handshake for a queued
    // connection by itself. From then on the queue is full.
    filler_.connect(acceptor_.local_endpoint());
}

// Binding to port 0 makes the system pick a free port, and the acceptor's end on return closes it
// again.
std::uint16_t unused_port() {
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace korvo::testing
