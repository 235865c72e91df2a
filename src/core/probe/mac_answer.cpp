/*
 * Turns a reply body into a MAC and, when given, an interface name. The trimmed text is split at
 * its first white space: the token before it must parse as a MAC, and what follows must be one
 * name in parentheses. Anything else gives nullopt.
 */
#include "core/probe/mac_answer.hpp"

#include <algorithm>

#include "base/common/text.hpp"

namespace korvo {
namespace {

constexpr std::size_t max_interface_length = 16;
// Placeholders a unit without a MAC of its own answers with.
constexpr Mac no_mac{};
constexpr Mac broadcast_mac{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

bool is_interface_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '@';
}

// "(eth0)" -> "eth0"; nullopt for any other form.
std::optional<std::string> parse_interface(std::string_view rest) {
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') {
        return std::nullopt;
    }
    const std::string_view name = trim(rest.substr(1, rest.size() - 2));
    if (name.empty() || name.size() > max_interface_length ||
        !std::all_of(name.begin(), name.end(), is_interface_char)) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace

std::optional<MacAnswer> parse_mac_answer(std::string_view body) {
    const std::string_view text = trim(body);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view token = text;
    std::string_view rest;
    // Without white space the whole text is the token and rest stays empty. For "M (eth0)" the
    // split gives "M" and "(eth0)".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t space = white_space_at(text.substr(i))) {
            token = text.substr(0, i);
            rest = trim(text.substr(i + space));
            break;
        }
    }

    const std::optional<Mac> mac = parse_mac(token);
    if (!mac || *mac == no_mac || *mac == broadcast_mac) {
        return std::nullopt;
    }

    MacAnswer answer{.mac = *mac};
    if (!rest.empty()) {
        answer.interface = parse_interface(rest);
        // A malformed rest, such as "()" or "eth0", refuses the whole answer, MAC included, rather
        // than only dropping the interface.
        if (!answer.interface) {
            return std::nullopt;
        }
    }
    return answer;
}

}  // namespace korvo
