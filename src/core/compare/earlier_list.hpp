#pragma once
// A list of units saved earlier by this scanner, read back for a comparison.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"
#include "base/common/result.hpp"

namespace korvo {

// One row of an earlier list: its addresses read as values, its other cells as the file holds them
// without the formula guard.
struct EarlierUnit {
    std::string product;
    std::vector<Ipv4> ips;   // the IP Address cell's addresses, in the order the cell gives them
    std::optional<Mac> mac;  // none when the cell is empty
    std::string firmware;
    std::string status;
    std::string note;  // a workbook's Notes cell; empty when the list has none
    bool operator==(const EarlierUnit&) const = default;
};

// The units of an earlier list, and whether a spreadsheet saved the list again as CSV: such a
// file lost the byte-order mark and the formula guards the export writes, and texts that look like
// numbers may have changed in it ("3.10" to "3.1").
struct EarlierList {
    std::vector<EarlierUnit> units;
    bool resaved = false;
    bool operator==(const EarlierList&) const = default;
};

// Reads the CSV this scanner writes: optional byte-order mark, the export's header (or the header
// with the comparison's column after it), one row per unit, CR LF or LF line ends, blank lines at
// the end. Anything else is refused with a sentence naming the line and the reason, for example
// "line 3: 5 cells where the list has 6.".
Result<EarlierList> read_earlier_csv(std::string_view text);

// Reads a file saved earlier: a workbook when it starts as a zip archive does, else the CSV.
Result<EarlierList> read_earlier_list(std::string_view bytes);

}  // namespace korvo
