/*
 * Fills in the callbacks for running without a window; the save dialog reports its cancellation
 * through done before save_file returns, so a caller must be ready for the answer during its own
 * call.
 */
#include "cli/headless_facilities.hpp"

#include "cli/constants.hpp"
#include "platform/open_in_browser.hpp"

namespace korvo::cli {

Facilities headless_facilities() {
    Facilities facilities;
    facilities.copy_text = [](const std::string&) -> Result<Done> {
        return Error{std::string(headless::no_clipboard)};
    };
    facilities.save_file = [](SaveDialogRequest, std::function<void(SaveDialogAnswer)> done) {
        done(DialogCancelled{});
    };
    facilities.open_url = open_in_browser;
    facilities.open_channel = [](std::uint64_t) -> std::optional<EventSink> { return std::nullopt; };
    return facilities;
}

}  // namespace korvo::cli
