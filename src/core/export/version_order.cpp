#include "core/export/version_order.hpp"

#include <algorithm>

#include "base/common/text.hpp"

namespace korvo {
namespace {

// One dot-separated part: its leading digits, without leading zeros, and the rest. A part without
// digits comes before every number.
struct VersionPart {
    bool has_number = false;
    std::string_view number;
    std::string_view rest;
};

VersionPart part_at(std::string_view text) {
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0) {
        return {false, {}, text};
    }
    std::string_view number = text.substr(0, digits);
    number.remove_prefix(std::min(number.find_first_not_of('0'), number.size()));
    return {true, number, text.substr(digits)};
}

// Numbers of any length, compared as their digits: a shorter number (zeros removed) is smaller.
int compare_numbers(const VersionPart& x, const VersionPart& y) {
    if (x.has_number != y.has_number) {
        return x.has_number ? 1 : -1;
    }
    if (x.number.size() != y.number.size()) {
        return x.number.size() < y.number.size() ? -1 : 1;
    }
    return x.number.compare(y.number);
}

// The next part of text and what follows its dot; a text already used up gives the part "0".
VersionPart next_part(std::string_view& text, bool& more) {
    if (!more) {
        return {true, {}, {}};
    }
    const std::size_t dot = text.find('.');
    const VersionPart part = part_at(text.substr(0, dot));
    more = dot != std::string_view::npos;
    text = more ? text.substr(dot + 1) : std::string_view();
    return part;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    bool more_a = true;
    bool more_b = true;
    while (more_a || more_b) {
        const VersionPart x = next_part(a, more_a);
        const VersionPart y = next_part(b, more_b);
        if (const int order = compare_numbers(x, y); order != 0) {
            return order;
        }
        if (x.rest != y.rest) {
            if (x.rest.empty() || y.rest.empty()) {
                return x.rest.empty() ? 1 : -1;
            }
            return x.rest < y.rest ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace korvo
