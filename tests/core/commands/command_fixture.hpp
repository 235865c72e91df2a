#pragma once
// A dispatcher with a real runtime and front-end facilities that record what the commands ask of
// them. Every call is answered within a bounded wait, and exactly once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/runtime/runtime.hpp"
#include "core/commands/device_json.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/scan_event_json.hpp"
#include "core/session/device.hpp"

namespace korvo {

// What the stand-in facilities were asked, and how they answer.
struct FrontEnd {
    std::mutex mutex;
    std::vector<std::string> copied;
    std::vector<std::string> opened;
    std::vector<std::uint64_t> channels_asked;
    std::vector<nlohmann::ordered_json> events;
    std::optional<std::string> copy_failure;
    std::optional<std::string> open_failure;
    // Set by each test that exports; none means the dialog is never answered.
    std::function<void(SaveDialogRequest, std::function<void(SaveDialogAnswer)>)> save_file;
};

inline constexpr std::uint64_t known_channel = 1;

// The units as the page sends them in a command's arguments.
inline nlohmann::json devices_json(const std::vector<Device>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const Device& device : devices) {
        list.push_back(nlohmann::json(nlohmann::ordered_json(device)));
    }
    return list;
}

inline Facilities stand_in_facilities(std::shared_ptr<FrontEnd> front) {
    Facilities facilities;
    facilities.copy_text = [front](const std::string& text) -> Result<Done> {
        std::lock_guard lock(front->mutex);
        if (front->copy_failure) {
            return Error{*front->copy_failure};
        }
        front->copied.push_back(text);
        return Done{};
    };
    facilities.open_url = [front](const std::string& url) -> Result<Done> {
        std::lock_guard lock(front->mutex);
        if (front->open_failure) {
            return Error{*front->open_failure};
        }
        front->opened.push_back(url);
        return Done{};
    };
    facilities.save_file = [front](SaveDialogRequest request, std::function<void(SaveDialogAnswer)> done) {
        front->save_file(std::move(request), std::move(done));
    };
    facilities.open_channel = [front](std::uint64_t id) -> std::optional<EventSink> {
        std::lock_guard lock(front->mutex);
        front->channels_asked.push_back(id);
        if (id != known_channel) {
            return std::nullopt;
        }
        return EventSink{[front](const ScanEvent& event) {
            std::lock_guard events_lock(front->mutex);
            front->events.push_back(nlohmann::ordered_json(event));
        }};
    };
    return facilities;
}

// Collects the answer of one call.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Result<nlohmann::ordered_json>> answer;
    int count = 0;

    CommandAnswer callback(std::shared_ptr<PendingAnswer> self) {
        return [self](Result<nlohmann::ordered_json> result) {
            std::lock_guard lock(self->mutex);
            ++self->count;
            self->answer = std::move(result);
            self->arrived.notify_all();
        };
    }

    // The answer, or nullopt when none came within the wait.
    std::optional<Result<nlohmann::ordered_json>> wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, limit, [&] { return answer.has_value(); });
        return answer;
    }
};

class CommandsTest : public ::testing::Test {
protected:
    std::shared_ptr<FrontEnd> front = std::make_shared<FrontEnd>();
    std::unique_ptr<Runtime> runtime = start_runtime(2);
    AppContext app{stand_in_facilities(front), {}, runtime->context.get_executor()};
    std::vector<std::shared_ptr<PendingAnswer>> calls;

    std::shared_ptr<PendingAnswer> send(const std::string& name, const nlohmann::json& args) {
        auto pending = std::make_shared<PendingAnswer>();
        calls.push_back(pending);
        dispatch(app, name, args, pending->callback(pending));
        return pending;
    }

    // Sends one call and waits for its answer.
    Result<nlohmann::ordered_json> call(const std::string& name, const nlohmann::json& args) {
        auto answer = send(name, args)->wait();
        if (!answer) {
            ADD_FAILURE() << name << " " << args.dump() << " got no answer";
            return Error{"no answer"};
        }
        return *answer;
    }

    // Ends the runtime first, so that nothing can answer late, then checks that every call was
    // answered exactly once.
    void TearDown() override {
        runtime.reset();
        for (const auto& pending : calls) {
            EXPECT_EQ(pending->count, 1);
        }
    }
};

// The answer's JSON text, or "error: <message>".
inline std::string shown(const Result<nlohmann::ordered_json>& answer) {
    return answer ? answer.value().dump() : "error: " + answer.error().message;
}

// A file's bytes as the page sends them: padded standard base64.
inline std::string to_base64(std::string_view bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            bits = (bits << 8) | (i < left ? static_cast<unsigned char>(bytes[at + i]) : 0U);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text += i <= left ? alphabet[(bits >> (18 - 6 * i)) & 0x3F] : '=';
        }
    }
    return text;
}

}  // namespace korvo
