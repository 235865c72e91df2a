/*
 * Decides from the name alone whether an adapter is virtual: the lower-cased name is tried as a
 * whole, then word by word, and the first pattern that fits ends the search.
 */
#include "core/adapters/virtual_name.hpp"

#include <algorithm>
#include <string>

#include "base/common/text.hpp"
#include "core/adapters/constants.hpp"

namespace korvo {
namespace {

// A pattern need only begin the text: "tun" matches "tun0" and also "tunnel".
bool starts_with_pattern(std::string_view text) {
    return std::any_of(adapters::virtual_name_patterns.begin(), adapters::virtual_name_patterns.end(),
                       [&](std::string_view pattern) { return text.starts_with(pattern); });
}

}  // namespace

bool is_virtual_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    // The whole name too, so that "br-" matches br-lan although the split leaves only "br".
    if (starts_with_pattern(lower)) {
        return true;
    }
    const std::string_view text(lower);
    std::size_t word_start = 0;
    std::size_t pos = 0;
    // Runs one step past the last character so that the final word is tested too. "ethernet
    // (vmware)" is tried as "ethernet" and then "vmware", which matches.
    while (pos <= text.size()) {
        std::size_t separator = 0;
        if (pos == text.size()) {
            separator = 1;  // the end closes the last word
        } else if (adapters::name_word_separators.find(text[pos]) != std::string_view::npos) {
            separator = 1;
        } else {
            separator = white_space_at(text.substr(pos));
        }
        if (separator == 0) {
            ++pos;
            continue;
        }
        // Neighbouring separators leave an empty word between them, which is skipped.
        if (pos > word_start && starts_with_pattern(text.substr(word_start, pos - word_start))) {
            return true;
        }
        pos += separator;
        word_start = pos;
    }
    return false;
}

}  // namespace korvo
