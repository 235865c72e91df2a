/*
 * Looks through a command's raw JSON text for a device list that is too long, without building the
 * document in memory. The parser calls DeviceCount for each token, and a callback that returns
 * false ends the reading, so the work stops soon after the answer is known.
 */
#include "core/commands/args_text.hpp"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "core/commands/command_args.hpp"
#include "core/commands/constants.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// Counts the elements of the top-level object's "devices" array, and stops the reading once they
// are too many or the array has ended.
struct DeviceCount final : nlohmann::json_sax<json> {
    std::size_t depth = 0;  // containers open
    bool devices_next = false;
    std::size_t devices_depth = 0;  // the depth of the list's elements while it is open
    std::size_t count = 0;

    // Runs for each value, containers included. Only those directly inside the list are counted:
    // in {"devices":[1,{"a":2}]} the list's elements are at depth 2, so 1 and the object count,
    // while the inner 2 at depth 3 does not.
    bool value() {
        devices_next = false;
        if (devices_depth != 0 && depth == devices_depth) {
            ++count;
        }
        return count <= commands::max_devices;
    }
    bool open(bool is_array) {
        // Must be read before value(), which clears devices_next. The container itself is also
        // counted at the depth outside it, so value() comes before ++depth.
        const bool devices = is_array && devices_next && depth == 1;
        const bool more = value();
        ++depth;
        if (devices) {
            devices_depth = depth;
        }
        return more;
    }
    bool close() {
        --depth;
        return devices_depth == 0 || depth >= devices_depth;  // the list has ended: nothing more to count
    }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        // Set again at each key, so a "devices" key in a nested object does not start the count.
        devices_next = depth == 1 && key == "devices";
        return true;
    }
    // Malformed text only ends the reading; it is not reported from here.
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }
};

}  // namespace

Error repeated_key_refusal(std::string_view command, const KeyPath& path) {
    // The path must not be empty: its first key says which argument is refused, its last which
    // field was repeated.
    return args_refusal(command, path.front(), "duplicate field `" + path.back() + "`");
}

std::optional<Error> oversized_device_list(std::string_view command, std::string_view text) {
    DeviceCount count;
    // The result is ignored because false may also mean that counting finished early; the count
    // alone decides. A list of exactly max_devices passes.
    json::sax_parse(text.begin(), text.end(), &count, json::input_format_t::json, false);
    if (count.count > commands::max_devices) {
        return device_list_refusal(command);
    }
    return std::nullopt;
}

}  // namespace korvo
