#include "core/compare/comparison_json.hpp"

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

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const Comparison& comparison, const std::vector<Device>& now) {
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < now.size() && i < comparison.units.size(); ++i) {
        const UnitComparison& unit = comparison.units[i];
        units.push_back({{"key", now[i].key},
                         {"change", change_name(unit.change)},
                         {"earlierFirmware", or_null(unit.earlier_firmware)},
                         {"earlierIps", or_null(unit.earlier_ips)},
                         {"mark", change_text(unit, now[i])}});
    }
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const EarlierUnit& unit : comparison.missing) {
        missing.push_back({{"product", unit.product},
                           {"ips", unit.ips},
                           {"mac", unit.mac},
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
              {"missing", counts.missing}}}};
}

}  // namespace korvo
