#pragma once
// A list of units saved earlier as a workbook (.xlsx) by this scanner, read back for a comparison.

#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "core/compare/earlier_list.hpp"

namespace korvo {

// Reads the sheet "Units" of a workbook this scanner wrote: its cells text, shared or inline, in
// the export's columns (the comparison's after them when it was saved during one). Anything else is
// refused with a sentence naming the sheet and row and the reason, for example
// "sheet Units, row 3: cell E3 holds a number where the list holds text.". What it holds at once
// is bounded by compare::max_held_bytes, whatever the archive claims.
Result<EarlierList> read_earlier_workbook(std::string_view bytes);

}  // namespace korvo
