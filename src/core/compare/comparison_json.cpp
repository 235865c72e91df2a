#include "core/compare/comparison_json.hpp"

#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"
#include "core/compare/constants.hpp"

namespace korvo {

namespace {

std::string_view change_name(UnitChange change) {
    switch (change) {
        case UnitChange::New: return "new";
        case UnitChange::Changed: return "changed";
        case UnitChange::Unchanged: return "unchanged";
    }
    return {};
}

// Each address in dotted decimal.
nlohmann::ordered_json address_texts(const std::vector<Ipv4>& addresses) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::array();
    for (const Ipv4 address : addresses) {
        texts.push_back(format_ipv4(address));
    }
    return texts;
}

}  // namespace

nlohmann::ordered_json to_json(const Comparison& comparison, const std::vector<Device>& now) {
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < now.size() && i < comparison.units.size(); ++i) {
        const UnitComparison& unit = comparison.units[i];
        units.push_back(
            {{"key", now[i].key},
             {"change", change_name(unit.change)},
             {"earlierFirmware", unit.earlier_firmware ? nlohmann::ordered_json(*unit.earlier_firmware) : nullptr},
             {"earlierIps", unit.earlier_ips ? address_texts(*unit.earlier_ips) : nullptr},
             {"mark", change_text(unit, now[i])}});
    }
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const EarlierUnit& unit : comparison.missing) {
        missing.push_back({{"product", unit.product},
                           {"ips", address_texts(unit.ips)},
                           {"mac", unit.mac ? format_mac(*unit.mac) : std::string()},
                           {"firmware", unit.firmware},
                           {"status", unit.status}});
    }
    const ChangeCounts counts = change_counts(comparison);
    return {{"units", std::move(units)},
            {"missing", std::move(missing)},
            {"counts",
             {{"new", counts.added},
              {"changed", counts.changed},
              {"unchanged", counts.unchanged},
              {"missing", counts.missing}}},
            {"earlierNote", comparison.earlier_resaved ? nlohmann::ordered_json(compare::resaved_note) : nullptr}};
}

}  // namespace korvo
