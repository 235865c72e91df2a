#pragma once
// Two units' hardware addresses, one apart, for the table's and the session's tests.

namespace korvo::testing {

inline constexpr const char* mac_a = "00:1A:2B:3C:4D:5E";
inline constexpr const char* mac_b = "00:1A:2B:3C:4D:5F";

}  // namespace korvo::testing
