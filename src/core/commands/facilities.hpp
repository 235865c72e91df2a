#pragma once
// What the commands need from the front end (the window, or the headless CLI): clipboard, save
// dialog, URL opener and event channels. Plain function records, filled by each front end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/common/result.hpp"
#include "core/session/event_sink.hpp"

namespace korvo {

// One kind of file the save dialog offers: its name and its extension, without the dot.
struct SaveFilter {
    std::string name;
    std::string extension;
};

struct SaveDialogRequest {
    std::string title;
    std::string suggested_name;  // with the first filter's extension
    std::vector<SaveFilter> filters;
};

struct DialogCancelled {};
// A chosen path, a cancel, or the error text of a location that is no file path.
using SaveDialogAnswer = std::variant<std::filesystem::path, DialogCancelled, Error>;

struct Facilities {
    // Puts text on the clipboard; the error is the facility's description of the problem.
    std::function<Result<Done>(const std::string& text)> copy_text;
    // Shows the save dialog (on the window's thread) and calls back once with the answer, from any thread.
    std::function<void(SaveDialogRequest request, std::function<void(SaveDialogAnswer)> done)> save_file;
    // Hands a web address to the default browser without waiting for it.
    std::function<Result<Done>(const std::string& url)> open_url;
    // Turns the page's channel reference (the onEvent argument) into a sink; nullopt when the
    // reference names no channel.
    std::function<std::optional<EventSink>(std::uint64_t channel_id)> open_channel;
};

}  // namespace korvo
