// A command name (the first line) and any JSON text (the rest) through the dispatcher, with a front
// end whose dialogs are cancelled and which has no event channel, so that no scan can start: every
// call is answered exactly once, with a value that serialises or an error sentence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/io_context.hpp>

#include "base/common/text.hpp"
#include "core/commands/dispatcher.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

Facilities inert_front_end() {
    Facilities facilities;
    facilities.copy_text = [](const std::string&) -> Result<Done> { return Done{}; };
    facilities.open_url = [](const std::string& url) -> Result<Done> {
        require(url.starts_with("http://") && is_valid_utf8(url));
        return Done{};
    };
    facilities.save_file = [](const SaveDialogRequest&, const std::function<void(SaveDialogAnswer)>& done) {
        done(DialogCancelled{});
    };
    facilities.open_channel = [](std::uint64_t) -> std::optional<EventSink> { return std::nullopt; };
    return facilities;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [name, args_text] = fuzz::split_line(fuzz::as_text(data, size));
    // Both arrive inside one JSON message, so both are UTF-8 and the arguments are JSON.
    if (!is_valid_utf8(name)) {
        return 0;
    }
    const nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
    if (args.is_discarded()) {
        return 0;
    }
    asio::io_context runtime;
    AppContext app{inert_front_end(), {}, runtime.get_executor()};
    int answers = 0;
    dispatch(app, std::string(name), args, [&answers](Result<nlohmann::ordered_json> answer) {
        ++answers;
        if (answer) {
            (void)answer->dump();  // throws, and so fails, on text that is no UTF-8
        } else {
            require(!answer.error().empty() && is_valid_utf8(answer.error()));
        }
    });
    runtime.run();  // the tasks (start_scan, export_csv) answer from here
    require(answers == 1);
    return 0;
}
