// Arbitrary bytes as the body of a unit's /api/mac: an accepted MAC is in normal form, never all
// zeros or all ones, and reads back as itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/probe/mac_answer.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvo;
    using fuzz::require;
    const auto answer = parse_mac_answer(fuzz::as_text(data, size));
    if (!answer) {
        return 0;
    }
    const std::string mac = format_mac(answer->mac);
    require(fuzz::is_normal_mac(mac));
    require(mac != "00:00:00:00:00:00" && mac != "FF:FF:FF:FF:FF:FF");
    require(parse_mac_answer(mac) == MacAnswer{answer->mac, std::nullopt});
    if (answer->interface) {
        require(!answer->interface->empty() && answer->interface->size() <= 16);
        // The answer as a unit writes it gives the same again.
        require(parse_mac_answer(mac + " (" + *answer->interface + ")") == *answer);
    }
    return 0;
}
