#pragma once
// Keys given twice within one JSON object. The JSON reader keeps only the last value of such a key,
// so a repeat would pass every field reader unseen; it is caught from the text, in one pass over
// its structure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvo {

// Where a key is given twice within one object: the keys of the objects around it, outermost
// first (array positions left out), then the repeated key itself.
using KeyPath = std::vector<std::string>;

// The first repeated key in text, if any. With depth, only the objects at that depth are looked
// at (the top value is at depth 0, the elements of a top-level array at depth 1). Text that is no
// JSON may give a repeat before its fault; callers parse it too.
std::optional<KeyPath> first_repeated_key(std::string_view text, std::optional<std::size_t> depth = std::nullopt);

// Parses as json::parse(text, nullptr, false) does (discarded when the text is no JSON) and notes
// the first repeated key at any depth in repeated.
nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<KeyPath>& repeated);

}  // namespace korvo
