#pragma once
// Values shared by several parts: the product's identity and the duration type. Each part keeps
// its own constants beside its code.

#include <chrono>
#include <string_view>

#include "base/common/version.hpp"

namespace korvo {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

namespace product {
inline constexpr std::string_view name = "Korvo 37 IP Scanner";
inline constexpr std::string_view version = KORVO_VERSION;
inline constexpr std::string_view package = "korvo37-ip-scanner";
inline constexpr std::string_view company = "Korvo 37";
}  // namespace product

}  // namespace korvo
