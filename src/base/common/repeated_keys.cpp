#include "base/common/repeated_keys.hpp"

#include <set>
#include <utility>

namespace korvo {
namespace {

using nlohmann::json;

// Reads the text's structure alone and notes the first key given twice within one object. A pass
// of its own: the parser callback that could note keys while the values are built scans the
// enclosing array after every object, which is quadratic in the length of a device list.
struct RepeatWatch final : nlohmann::json_sax<json> {
    struct Open {
        std::optional<std::string> under;  // the key this container is the value of; none in arrays and at the top
        bool is_object = false;
        std::set<std::string> keys;
        std::string last_key;
    };
    std::optional<std::size_t> depth;  // the only depth looked at, if set
    std::vector<Open> open;
    std::optional<KeyPath> repeated;

    explicit RepeatWatch(std::optional<std::size_t> only_depth) : depth(only_depth) {}

    bool start(bool is_object) {
        std::optional<std::string> under;
        if (!open.empty() && open.back().is_object) {
            under = open.back().last_key;
        }
        open.push_back({std::move(under), is_object, {}, {}});
        return true;
    }
    bool end() {
        open.pop_back();
        return true;
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return start(true); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

    bool key(string_t& key) override {
        Open& object = open.back();
        object.last_key = key;
        if ((depth && open.size() - 1 != *depth) || object.keys.insert(key).second) {
            return true;
        }
        KeyPath path;
        for (std::size_t i = 1; i < open.size(); ++i) {
            if (open[i].under) {
                path.push_back(*open[i].under);
            }
        }
        path.push_back(key);
        repeated = std::move(path);
        return false;  // the first repeat is all that is asked
    }
};

// Builds the value as json::parse does (a repeated key keeps its last value) and hands the
// structure to a RepeatWatch until it has found a repeat.
struct BuildNotingRepeats final : nlohmann::json_sax<json> {
    json& value;
    std::vector<json*> open;  // the containers being filled, innermost last; their parents hold them
    std::string next_key;     // the key of the next value when the innermost container is an object
    RepeatWatch watch{std::nullopt};
    bool watching = true;

    explicit BuildNotingRepeats(json& built) : value(built) {}

    template <class Event>
    void note(Event event) {
        watching = watching && event(watch);
    }

    // Puts the value in the innermost container, or at the top, and returns where it now lies.
    json* place(json item) {
        if (open.empty()) {
            value = std::move(item);
            return &value;
        }
        json& container = *open.back();
        if (container.is_array()) {
            container.push_back(std::move(item));
            return &container.back();
        }
        json& slot = container[next_key];
        slot = std::move(item);
        return &slot;
    }
    bool put(json item) {
        place(std::move(item));
        return true;
    }
    bool start(json container, bool is_object) {
        note([is_object](RepeatWatch& w) { return w.start(is_object); });
        open.push_back(place(std::move(container)));
        return true;
    }
    bool end() {
        note([](RepeatWatch& w) { return w.end(); });
        open.pop_back();
        return true;
    }

    bool null() override { return put(nullptr); }
    bool boolean(bool item) override { return put(item); }
    bool number_integer(number_integer_t item) override { return put(item); }
    bool number_unsigned(number_unsigned_t item) override { return put(item); }
    bool number_float(number_float_t item, const string_t&) override { return put(item); }
    bool string(string_t& item) override { return put(std::move(item)); }
    bool binary(binary_t& item) override { return put(json::binary(std::move(item))); }
    bool start_object(std::size_t) override { return start(json::object(), true); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(json::array(), false); }
    bool end_array() override { return end(); }
    bool key(string_t& key) override {
        note([&key](RepeatWatch& w) { return w.key(key); });
        next_key = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }
};

}  // namespace

std::optional<KeyPath> first_repeated_key(std::string_view text, std::optional<std::size_t> depth) {
    RepeatWatch watch(depth);
    json::sax_parse(text.begin(), text.end(), &watch, json::input_format_t::json, false);
    return std::move(watch.repeated);
}

json parse_json_noting_repeats(std::string_view text, std::optional<KeyPath>& repeated) {
    // One pass builds the value and watches its keys: a call of many megabytes is read once.
    json value;
    BuildNotingRepeats sax(value);
    if (!json::sax_parse(text.begin(), text.end(), &sax)) {
        value = json(json::value_t::discarded);
    }
    repeated = std::move(sax.watch.repeated);
    return value;
}

}  // namespace korvo
