#pragma once
// An adapter chosen by its address, as the adapter list offers them.

#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "core/adapters/adapter.hpp"

namespace korvo {

// The refusal of a chosen text that is no listed adapter's address, naming the choices there are.
Error unknown_adapter(std::string_view chosen, const std::vector<Adapter>& adapters);

// The chosen adapter's address when one of adapters has it, else the refusal.
Result<Ipv4> listed_adapter(std::string_view chosen, const std::vector<Adapter>& adapters);

}  // namespace korvo
