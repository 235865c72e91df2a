#include "base/common/repeated_keys.hpp"

#include <set>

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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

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

// Builds the value as json::parse does and hands the structure to a RepeatWatch until it has
// found a repeat.
struct BuildNotingRepeats {
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    nlohmann::detail::json_sax_dom_parser<json> build;
    RepeatWatch watch;
    bool watching = true;

    template <class Event>
    void note(Event event) {
        watching = watching && event(watch);
    }

    bool null() { return build.null(); }
    bool boolean(bool value) { return build.boolean(value); }
    bool number_integer(number_integer_t value) { return build.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return build.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return build.number_float(value, text); }
    bool string(string_t& value) { return build.string(value); }
    bool binary(binary_t& value) { return build.binary(value); }
    bool start_object(std::size_t size) {
        note([](RepeatWatch& w) { return w.start(true); });
        return build.start_object(size);
    }
    bool end_object() {
        note([](RepeatWatch& w) { return w.end(); });
        return build.end_object();
    }
    bool start_array(std::size_t size) {
        note([](RepeatWatch& w) { return w.start(false); });
        return build.start_array(size);
    }
    bool end_array() {
        note([](RepeatWatch& w) { return w.end(); });
        return build.end_array();
    }
    bool key(string_t& key) {
        note([&key](RepeatWatch& w) { return w.key(key); });
        return build.key(key);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return build.parse_error(position, token, error);
    }
};

}  // namespace

std::optional<KeyPath> first_repeated_key(std::string_view text, std::optional<std::size_t> depth) {
    RepeatWatch watch(depth);
    json::sax_parse(text.begin(), text.end(), &watch, nlohmann::detail::input_format_t::json, false);
    return std::move(watch.repeated);
}

json parse_json_noting_repeats(std::string_view text, std::optional<KeyPath>& repeated) {
    // One pass builds the value and watches its keys: a call of many megabytes is read once.
    json value;
    BuildNotingRepeats sax{.build = nlohmann::detail::json_sax_dom_parser<json>(value, false),
                           .watch = RepeatWatch(std::nullopt)};
    if (!json::sax_parse(text.begin(), text.end(), &sax) || sax.build.is_errored()) {
        value = json(json::value_t::discarded);
    }
    repeated = std::move(sax.watch.repeated);
    return value;
}

}  // namespace korvo
