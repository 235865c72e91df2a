/*
 * Checks an adapter address typed or sent as text against the adapters listed, and builds the
 * refusal that names the valid choices.
 */
#include "core/adapters/chosen_adapter.hpp"

#include <algorithm>
#include <string>

#include "base/common/text.hpp"

namespace korvo {

Error unknown_adapter(std::string_view chosen, const std::vector<Adapter>& adapters) {
    std::vector<std::string> choices;
    for (const Adapter& adapter : adapters) {
        choices.push_back(format_ipv4(adapter.ip) + " (" + adapter.name + ")");
    }
    return Error{"no adapter has the address \"" + std::string(chosen) + "\"" +
                 (choices.empty() ? "; this computer has no active network connection"
                                  : "; choose one of " + join(choices, ", "))};
}

Result<Ipv4> listed_adapter(std::string_view chosen, const std::vector<Adapter>& adapters) {
    const std::optional<Ipv4> address = parse_ipv4(chosen);
    // Compares parsed addresses, not texts. The && keeps an unparsable text from being
    // dereferenced; it gets the same refusal as an unlisted address.
    const bool listed =
        address && std::any_of(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.ip == *address; });
    if (!listed) {
        return unknown_adapter(chosen, adapters);
    }
    return *address;
}

}  // namespace korvo
