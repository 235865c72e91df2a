// Arbitrary text through the reader that finds keys given twice: it parses as the JSON reader
// does, and on JSON text it reports exactly the first repeat that a walk of the parsed events
// finds, with the keys of the objects around it, at every depth or at one depth only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/repeated_keys.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;
using nlohmann::json;

// The first repeat, found through the parser's callback: a second way through the same events.
struct Repeat {
    std::optional<KeyPath> first;
    std::optional<KeyPath> at_depth[3];  // the first repeat in objects at depth 0, 1 and 2
};

struct OpenValue {
    std::optional<std::string> under;  // the key this value belongs to, in an object
    std::set<std::string> keys;
};

Repeat find_repeats(std::string_view text) {
    Repeat repeat;
    std::vector<OpenValue> open;
    std::optional<std::string> pending_key;
    const json::parser_callback_t note = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                open.push_back({std::exchange(pending_key, std::nullopt), {}});
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end: open.pop_back(); break;
            case json::parse_event_t::key: {
                const std::string key = parsed.get<std::string>();
                if (!open.back().keys.insert(key).second) {
                    KeyPath path;
                    for (std::size_t i = 1; i < open.size(); ++i) {
                        if (open[i].under) {
                            path.push_back(*open[i].under);
                        }
                    }
                    path.push_back(key);
                    if (!repeat.first) {
                        repeat.first = path;
                    }
                    const auto object_depth = static_cast<std::size_t>(depth - 1);
                    if (object_depth < 3 && !repeat.at_depth[object_depth]) {
                        repeat.at_depth[object_depth] = path;
                    }
                }
                pending_key = key;
                break;
            }
            case json::parse_event_t::value: pending_key.reset(); break;
        }
        return true;
    };
    (void)json::parse(text, note, false);
    return repeat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    std::optional<KeyPath> noted;
    const json parsed = parse_json_noting_repeats(text, noted);
    const json plain = json::parse(text, nullptr, false);
    require(parsed.is_discarded() == plain.is_discarded());
    if (plain.is_discarded()) {
        (void)first_repeated_key(text, 1);  // text that is no JSON: only no failure
        return 0;
    }
    require(parsed == plain);
    const Repeat expected = find_repeats(text);
    require(noted == expected.first);
    require(first_repeated_key(text) == expected.first);
    for (std::size_t depth = 0; depth < 3; ++depth) {
        require(first_repeated_key(text, depth) == expected.at_depth[depth]);
    }
    return 0;
}
