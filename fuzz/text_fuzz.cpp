// Arbitrary bytes through the text helpers: repair always gives valid UTF-8 and leaves valid text as
// it was, trimming only removes white space from the ends, case folding touches ASCII letters only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/common/text.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

void check_repair(std::string_view input) {
    const std::string repaired = utf8_with_replacement(input);
    require(is_valid_utf8(repaired));
    require(is_valid_utf8(input) == (repaired == input));
    require(repaired.size() <= 3 * input.size());  // at worst every byte became U+FFFD
    require(utf8_with_replacement(repaired) == repaired);
}

// True when the text is nothing but Unicode white space.
bool all_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = white_space_at(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

void check_trim(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) {
        require(all_white_space(text));
        return;
    }
    // A view into the text with white space only around it, and none left at its start.
    require(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
    const auto before = static_cast<std::size_t>(trimmed.data() - text.data());
    require(all_white_space(text.substr(0, before)));
    require(all_white_space(text.substr(before + trimmed.size())));
    require(white_space_at(trimmed) == 0);
    require(trim(trimmed) == trimmed);
}

void check_case(std::string_view text) {
    const std::string lower = ascii_lower(text);
    const std::string upper = ascii_upper(text);
    require(lower.size() == text.size() && upper.size() == text.size());
    require(iequals_ascii(lower, upper) && iequals_ascii(text, upper));
    require(istarts_with_ascii(text, lower.substr(0, lower.size() / 2)));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool letter = (text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z');
        require(letter || (lower[i] == text[i] && upper[i] == text[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    check_repair(input);
    check_trim(utf8_with_replacement(input));  // the helpers take text, which is UTF-8 by then
    check_case(input);
    return 0;
}
