#pragma once
// The window's own messages, and the failure report shared by start-up and the window.

#include <windows.h>

#include <string>

#include "shell/shell.hpp"

namespace korvo::shell {

// Posted by MainThreadQueue::wake: the window procedure drains the queue.
inline constexpr UINT drain_message = WM_APP + 1;

// Tells a person what stopped the window, in a message box; without one (under automation, or
// with no visible desktop) the caller's printed line is the only report.
void report_failure(const LaunchOptions& options, const std::string& sentence);

}  // namespace korvo::shell
