#pragma once
// The application context: the fixed configuration of the window and the page, with the embedded
// files, assembled once at start-up before the window opens.

#include <span>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "shell/embedded_file.hpp"

namespace korvo::shell {

struct WindowSettings {
    std::string label;
    std::string title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
};

struct ShellContext {
    WindowSettings window;
    std::string start_page;
    std::string content_policy;
    std::span<const EmbeddedFile> page;
    std::vector<std::string> icons;  // PNG images, smallest first
};

// Fails when the page has no index.html or an icon cannot be unpacked.
Result<ShellContext> build_shell_context(std::span<const EmbeddedFile> page, std::span<const EmbeddedFile> icons);

}  // namespace korvo::shell
