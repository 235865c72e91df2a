/*
 * Reads the bytes of an earlier list, compares the current devices with it and gives the
 * comparison as such or as JSON; an unreadable list ends both functions with the same refusal.
 */
#include "core/commands/compare_list.hpp"

#include "core/compare/comparison_json.hpp"
#include "core/compare/earlier_list.hpp"

namespace korvo {

Result<Comparison> compare_with_file(const std::vector<Device>& devices, std::string_view earlier) {
    const Result<EarlierList> units = read_earlier_list(earlier);
    if (!units) {
        return Error{"Cannot compare with this file: " + units.error().message};
    }
    return compare_with_earlier(*units, devices);
}

Result<nlohmann::ordered_json> compare_list(const std::vector<Device>& devices, std::string_view earlier) {
    const Comparison comparison = TRY(compare_with_file(devices, earlier));
    return comparison_json(comparison, devices);
}

}  // namespace korvo
