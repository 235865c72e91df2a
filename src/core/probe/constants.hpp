#pragma once
// The probe's time-outs and limits, and the paths a unit answers on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/common/constants.hpp"
#include "base/common/version.hpp"

namespace korvo {

namespace probe {
inline constexpr Duration connect_timeout = 2500ms;
inline constexpr Duration exchange_timeout = 8s;
inline constexpr std::uint16_t port = 80;
inline constexpr int attempts = 2;  // the second only after a time-out, with twice the exchange time-out
inline constexpr std::size_t reply_initial_capacity = 512;
inline constexpr std::size_t receive_chunk = 2048;
inline constexpr std::size_t reply_limit = 16384;  // reading stops once the reply holds more than this
inline constexpr std::string_view user_agent = "Korvo37-IP-Scanner/" KORVO_VERSION;
}  // namespace probe

namespace paths {
inline constexpr std::string_view mac = "/api/mac";
inline constexpr std::string_view identity = "/api/identity";
inline constexpr std::string_view description = "/description.xml";
inline constexpr std::string_view status = "/api/status";
}  // namespace paths

}  // namespace korvo
