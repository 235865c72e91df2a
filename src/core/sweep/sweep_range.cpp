#include "core/sweep/sweep_range.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/bounded_queue.hpp"
#include "core/probe/constants.hpp"
#include "core/probe/http_get.hpp"
#include "core/sweep/constants.hpp"

namespace korvo {

namespace {

constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

struct SweepResult {
    Ipv4 address;
    std::optional<MacAnswer> answer;
};

struct SweepShared {
    SweepShared(const asio::any_io_executor& executor, Ipv4 first_address, std::uint32_t addresses,
                std::uint32_t workers)
        : first(first_address), total(addresses), workers_left(workers), queue(executor, sweep::queue_capacity) {}

    Ipv4 first;
    std::uint32_t total;
    std::atomic<std::uint32_t> next{0};
    std::atomic<std::uint32_t> workers_left;  // the last worker to end closes the queue
    // Closed when every worker has ended, or when the loop has stopped taking results.
    BoundedQueue<SweepResult> queue;
};

// Asks one address for /api/mac with the retry rule: a second attempt, with twice the exchange
// time-out, only after a time-out of the first.
asio::awaitable<std::optional<MacAnswer>> probe_mac(Ipv4 address, SweepSettings settings) {
    for (int attempt = 1; attempt <= probe::attempts; ++attempt) {
        // Arguments as named values: GCC 12 mishandles temporaries with destructors inside co_await.
        std::string path(paths::mac);
        const Duration exchange_timeout = settings.exchange_timeout * attempt;
        const ProbeResult result =
            co_await http_get(address, settings.port, std::move(path), settings.connect_timeout, exchange_timeout);
        if (const auto* error = std::get_if<ProbeError>(&result)) {
            if (*error == ProbeError::Timeout && attempt < probe::attempts) {
                continue;
            }
            co_return std::nullopt;
        }
        const auto& reply = std::get<HttpReply>(result);
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        co_return parse_mac_answer(reply.body);
    }
    co_return std::nullopt;
}

asio::awaitable<void> sweep_worker(std::shared_ptr<SweepShared> shared, std::shared_ptr<ScanSession> session,
                                   SweepSettings settings) {
    // The stop flag is read only between addresses: a probe under way is finished and queued.
    while (!stopped(*session)) {
        const std::uint32_t index = shared->next.fetch_add(1);
        if (index >= shared->total) {
            break;
        }
        const Ipv4 address{shared->first.value + index};
        // A named value: GCC 12 mishandles temporaries with destructors inside co_await.
        std::optional<MacAnswer> answer = co_await probe_mac(address, settings);
        SweepResult result{address, std::move(answer)};
        PushOutcome pushed = try_push(shared->queue, result);
        while (pushed == PushOutcome::Full) {
            co_await async_wait_for_room(shared->queue, as_tuple_awaitable);
            pushed = try_push(shared->queue, result);
        }
        if (pushed == PushOutcome::Closed) {
            break;
        }
    }
    if (shared->workers_left.fetch_sub(1) == 1) {
        close_queue(shared->queue);
    }
}

}  // namespace

asio::awaitable<SweepCounts> sweep_range(std::shared_ptr<ScanSession> session, SweepSettings settings, Ipv4 first,
                                         Ipv4 last) {
    using Clock = std::chrono::steady_clock;
    if (last < first) {
        co_return SweepCounts{};  // the planned range never is; an inverted one would wrap around
    }
    const std::uint32_t total = last.value - first.value + 1;
    const std::uint32_t workers = std::max<std::uint32_t>(1, std::min(total, settings.concurrency));
    auto shared = std::make_shared<SweepShared>(session->executor, first, total, workers);
    for (std::uint32_t i = 0; i < workers; ++i) {
        asio::co_spawn(task_executor(session->executor), sweep_worker(shared, session, settings), asio::detached);
    }

    std::uint32_t scanned = 0;
    auto last_progress = Clock::now();
    emit(*session, ProgressEvent{scanned, total});
    for (;;) {
        SweepResult message;
        const PopOutcome popped = try_pop(shared->queue, message);
        if (popped == PopOutcome::Empty) {
            co_await async_wait_for_item(shared->queue, as_tuple_awaitable);
            continue;
        }
        if (popped == PopOutcome::Closed) {
            break;  // every worker has ended and every result has been taken
        }
        if (stopped(*session)) {
            close_queue(shared->queue);  // workers that finish a probe now find it closed and end
            break;
        }
        ++scanned;
        if (message.answer) {
            report_found(session, message.address, FindSource::Sweep, std::move(message.answer), std::nullopt,
                         std::nullopt);
        }
        const auto now = Clock::now();
        if (scanned == total || now - last_progress >= sweep::progress_interval) {
            emit(*session, ProgressEvent{scanned, total});
            last_progress = now;
        }
    }
    co_return SweepCounts{scanned, total};
}

}  // namespace korvo
