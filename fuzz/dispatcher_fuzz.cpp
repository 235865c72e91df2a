// A command name (the first line) and any JSON text (the rest) through the dispatcher, with a front
// end whose dialogs are cancelled and which has no event channel, so that no scan can start: every
// call is answered exactly once, with a value that serialises or an error sentence, and the only
// address the browser is ever given is http://<the ip argument in canonical form>/api/status.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/text.hpp"
#include "core/commands/dispatcher.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

Facilities inert_front_end(std::vector<std::string>& opened) {
    Facilities facilities;
    facilities.copy_text = [](const std::string&) -> Result<Done> { return Done{}; };
    facilities.open_url = [&opened](const std::string& url) -> Result<Done> {
        opened.push_back(url);
        return Done{};
    };
    facilities.save_file = [](const SaveDialogRequest&, const std::function<void(SaveDialogAnswer)>& done) {
        done(DialogCancelled{});
    };
    facilities.open_channel = [](std::uint64_t) -> std::optional<EventSink> { return std::nullopt; };
    return facilities;
}

// Four decimal numbers of 0 to 255 joined by dots, without leading zeros.
bool is_canonical_address(std::string_view host) {
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t end = octet < 3 ? host.find('.') : host.size();
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view digits = host.substr(0, end);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0') ||
            digits.find_first_not_of("0123456789") != std::string_view::npos || std::stoi(std::string(digits)) > 255) {
            return false;
        }
        host.remove_prefix(octet < 3 ? end + 1 : end);
    }
    return host.empty();
}

// The one address open_unit may open: the status page of the unit at the address it was given.
void check_opened(std::string_view name, const nlohmann::json& args, const std::vector<std::string>& opened) {
    if (opened.empty()) {
        return;
    }
    require(name == "open_unit" && opened.size() == 1);
    constexpr std::string_view scheme = "http://";
    constexpr std::string_view page = "/api/status";
    const std::string_view url = opened[0];
    require(url.starts_with(scheme) && url.ends_with(page) && url.size() > scheme.size() + page.size());
    const std::string_view host = url.substr(scheme.size(), url.size() - scheme.size() - page.size());
    require(is_canonical_address(host));
    const auto ip = args.find("ip");
    require(ip != args.end() && ip->is_string());
    require(parse_ipv4(ip->get<std::string>()) == parse_ipv4(host));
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
    std::vector<std::string> opened;
    AppContext app{inert_front_end(opened), {}, runtime.get_executor()};
    int answers = 0;
    dispatch(app, std::string(name), args, [&answers](Result<nlohmann::ordered_json> answer) {
        ++answers;
        if (answer) {
            (void)answer->dump();  // throws, and so fails, on text that is no UTF-8
        } else {
            require(!answer.error().message.empty() && is_valid_utf8(answer.error().message));
        }
    });
    runtime.run();  // the tasks (start_scan, export_csv) answer from here
    require(answers == 1);
    check_opened(name, args, opened);
    return 0;
}
