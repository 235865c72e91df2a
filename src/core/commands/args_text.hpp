#pragma once
// A command's arguments as the front ends receive them: JSON text. The JSON reader keeps only the
// last value of a key given twice, so a repeat would pass the argument readers unseen (a Device's
// reader refuses one); it is caught here, while the text is parsed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"

namespace korvo {

// Where a key is given twice within one object: the keys of the objects around it, outermost
// first (array positions left out), then the repeated key itself.
using KeyPath = std::vector<std::string>;

// Parses as json::parse(text, nullptr, false) does (discarded when the text is no JSON) and notes
// the first repeated key in repeated.
nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<KeyPath>& repeated);

// The refusal of arguments that repeat a key, at path within the arguments object, worded as the
// argument readers word theirs: "invalid args `devices` for command `export_csv`: duplicate field
// `mac`".
Error repeated_key_refusal(std::string_view command, const KeyPath& path);

}  // namespace korvo
