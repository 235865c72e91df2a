#pragma once
// A command's arguments as the front ends receive them: JSON text, parsed with
// parse_json_noting_repeats, since the argument readers cannot see a key given twice.

#include <string_view>

#include "base/common/repeated_keys.hpp"
#include "base/common/result.hpp"

namespace korvo {

// The refusal of arguments that repeat a key, at path within the arguments object, worded as the
// argument readers word theirs: "invalid args `devices` for command `export_csv`: duplicate field
// `mac`".
Error repeated_key_refusal(std::string_view command, const KeyPath& path);

}  // namespace korvo
