/*
 * Assembles the window settings, page files and unpacked icons into one value, or returns an error
 * if the start file is absent or an icon fails.
 */
#include "shell/shell_context.hpp"

#include "base/common/constants.hpp"
#include "shell/constants.hpp"
#include "shell/content_policy.hpp"

namespace korvo::shell {

Result<ShellContext> build_shell_context(std::span<const EmbeddedFile> page, std::span<const EmbeddedFile> icons) {
    if (find_file(page, index_path) == nullptr) {
        return Error{"the page has no " + std::string(index_path)};
    }
    // page is a span, so the context only refers to the embedded files, whose storage has to
    // outlive it.
    ShellContext context{
        .window = {.label = "main",
                   .title = std::string(product::name),
                   .width = window::width,
                   .height = window::height,
                   .min_width = window::min_width,
                   .min_height = window::min_height},
        .start_page = std::string(start_page),
        .content_policy = content_security_policy(),
        .page = page,
    };
    for (const auto& icon : icons) {
        // Icons keep the caller's order, so they have to be passed in smallest first.
        context.icons.push_back(TRY(decompress(icon)));
    }
    return context;
}

}  // namespace korvo::shell
