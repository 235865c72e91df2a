#pragma once
// The window's size, the page's origin, the bridge's refusals and the content policy.

#include <cstddef>
#include <string_view>

namespace korvo {

namespace window {
inline constexpr int width = 560;
inline constexpr int height = 760;
inline constexpr int min_width = 440;
inline constexpr int min_height = 600;
inline constexpr std::size_t context_thread_stack = 8u << 20;  // 8 MiB
}  // namespace window

namespace shell {
// The page is served from memory under korvo://app/; nothing else may be shown in the window.
inline constexpr std::string_view scheme = "korvo";
inline constexpr std::string_view origin = "korvo://app";
inline constexpr std::string_view start_page = "korvo://app/index.html";
inline constexpr std::string_view index_path = "/index.html";
// window.webkit.messageHandlers.<name>, the one channel from the page to the process.
inline constexpr std::string_view message_handler = "korvo";
// Lets WebKitWebDriver drive the window; the save dialog then answers DIR/<suggested name> when
// the variable names a folder, so that a test can export without a person.
inline constexpr std::string_view automation_flag = "--automation";
inline constexpr std::string_view automation_save_dir_variable = "KORVO_AUTOMATION_SAVE_DIR";
// A driven window keeps its placement only in the folder this variable names.
inline constexpr std::string_view automation_state_dir_variable = "KORVO_AUTOMATION_STATE_DIR";
// Where the page's local storage and the window's placement live, below the user's folders.
inline constexpr std::string_view data_folder = "korvo37-ip-scanner";
// Refusals of the bridge, for messages that are no call of the app's own page.
inline constexpr std::string_view foreign_call_refusal = "Calls are accepted only from the app's own page";
inline constexpr std::string_view malformed_call_refusal = "The window refused a malformed call";
inline constexpr std::string_view dropped_call_refusal = "The call was dropped unanswered";
// Fatal start-up failures.
inline constexpr std::string_view run_failure = "error while running the Korvo 37 IP Scanner";
inline constexpr std::string_view stack_thread_failure = "unable to create thread with 8MiB stack";

struct PolicyDirective {
    std::string_view name;
    std::string_view sources;
};
// Content-Security-Policy of every page response, in this order. Calls travel over the script
// message handler, which the policy does not govern; connect-src names only the ipc: scheme, so
// the page can open no connection of its own.
inline constexpr PolicyDirective content_policy[] = {
    {"default-src", "'self'"}, {"img-src", "'self' data:"}, {"style-src", "'self'"},
    {"script-src", "'self'"},  {"connect-src", "ipc:"},
};
}  // namespace shell

}  // namespace korvo
