#pragma once
// The texts simulated units send over SSDP, on every system the tests run on.

#include <string>
#include <string_view>

namespace korvo::testing {

// The USN a unit announces: the unit prefix, its twelve MAC digits and the service type.
std::string unit_usn(std::string_view mac_digits);

// A unit's answer to a search: HTTP/1.1 200 OK with ST, USN, SERVER and LOCATION (the location
// names `location_host`, which discovery must ignore in favour of the sender's address).
std::string search_response(std::string_view usn, std::string_view server, std::string_view location_host);

}  // namespace korvo::testing
