#pragma once
// A network adapter as the page sees it: {"name","ip","prefix","range","note","isVirtual"}, in that
// order; its score only orders the list and is never sent. A list of adapters is an array of these.

#include <nlohmann/json_fwd.hpp>

#include "core/adapters/adapter.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const Adapter& adapter);

}  // namespace korvo
