/*
 * Turns a comparison and the devices it was made for into one JSON object. Found units are joined
 * with their devices by index, to take the key from the device and the change from the comparison,
 * while missing units are written from the earlier list's own data. The marks and counts come from
 * change_text and change_counts, so they agree with the exports.
 */
#include "core/compare/comparison_json.hpp"

#include <optional>
#include <string>

#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"
#include "base/common/optional_json.hpp"
#include "core/compare/constants.hpp"

namespace korvo {

namespace {

std::string_view change_name(UnitChange change) {
    switch (change) {
        case UnitChange::New: return "new";
        case UnitChange::Changed: return "changed";
        case UnitChange::Unchanged: return "unchanged";
    }
    // Reached only by a value outside the enumerators; the name is then empty.
    return {};
}

// Each address in dotted decimal.
std::vector<std::string> address_texts(const std::vector<Ipv4>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const Ipv4 address : addresses) {
        texts.push_back(format_ipv4(address));
    }
    return texts;
}

// A text that may be absent: an empty one is.
std::optional<std::string> present(const std::string& text) {
    // Lets a missing unit without a note give null, as a found unit without one does.
    return text.empty() ? std::nullopt : std::optional(text);
}

}  // namespace

nlohmann::ordered_json comparison_json(const Comparison& comparison, const std::vector<Device>& now) {
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < now.size() && i < comparison.units.size(); ++i) {
        const UnitComparison& unit = comparison.units[i];
        // Stays optional so that unchanged addresses are written as null, which differs from an
        // empty array.
        std::optional<std::vector<std::string>> earlier_ips;
        if (unit.earlier_ips) {
            earlier_ips = address_texts(*unit.earlier_ips);
        }
        // Each inner list is a string key and a value, which is what makes the library build an
        // object here and not an array of arrays.
        units.push_back({{"key", now[i].key},
                         {"change", change_name(unit.change)},
                         {"earlierFirmware", unit.earlier_firmware},
                         {"earlierIps", earlier_ips},
                         {"mark", change_text(unit, now[i])},
                         {"note", unit.note}});
    }
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const EarlierUnit& unit : comparison.missing) {
        missing.push_back({{"product", unit.product},
                           {"ips", address_texts(unit.ips)},
                           {"mac", unit.mac ? format_mac(*unit.mac) : std::string()},
                           {"firmware", unit.firmware},
                           {"status", unit.status},
                           {"note", present(unit.note)}});
    }
    const ChangeCounts counts = change_counts(comparison);
    // The note depends only on how the earlier file was saved, so it is given even when no unit
    // changed.
    const std::optional<std::string_view> earlier_note =
        comparison.earlier_resaved ? std::optional(compare::resaved_note) : std::nullopt;
    return {{"units", std::move(units)},
            {"missing", std::move(missing)},
            {"counts",
             {{"new", counts.added},
              {"changed", counts.changed},
              {"unchanged", counts.unchanged},
              {"missing", counts.missing}}},
            {"earlierNote", earlier_note}};
}

}  // namespace korvo
