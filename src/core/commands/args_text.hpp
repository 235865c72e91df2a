#pragma once
// A command's arguments as the front ends receive them: JSON text, parsed with
// parse_json_noting_repeats, since the argument readers cannot see a key given twice, after the
// length of its device list is checked.

#include <optional>
#include <string_view>

#include "base/common/repeated_keys.hpp"
#include "base/common/result.hpp"

namespace korvo {

// The refusal of arguments that repeat a key, at path within the arguments object, worded as the
// argument readers word theirs: "invalid args `devices` for command `export_csv`: duplicate field
// `mac`".
Error repeated_key_refusal(std::string_view command, const KeyPath& path);

// The refusal of a device list (the arguments' "devices" array) longer than any scan can find,
// counted from the text up to that bound, so that such a list is refused before it is held as JSON
// values; nullopt for any other text, which the parser then reads.
std::optional<Error> oversized_device_list(std::string_view command, std::string_view text);

}  // namespace korvo
