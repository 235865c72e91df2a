#pragma once
// The rows of an earlier list, from whichever file held them, checked and read as units.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "core/compare/earlier_list.hpp"

namespace korvo {

struct EarlierRow {
    std::vector<std::string> cells;
    std::size_t number = 0;  // the line or row the row starts on, from 1
};

// How a file holds its rows: the word a refusal names a row by ("line", "sheet Units, row"), and
// whether cells carry the CSV's formula guard.
struct RowForm {
    std::string_view place;
    bool guarded = false;
};

// "line 3: reason"
Error row_refusal(const RowForm& form, std::size_t number, std::string_view reason);

// A cell's text as a refusal quotes it: between double quotes, cut after
// compare::max_quoted_characters characters with "…".
std::string quoted_cell(std::string_view text);

// The next row, an empty optional after the last, or the refusal of a malformed one.
using NextRow = std::function<Result<std::optional<EarlierRow>>()>;

// The header row (the export's columns, then a workbook's interface per address, the comparison's
// column when the list was saved during one, and a workbook's notes), then the units, up to the most a list can hold,
// each MAC on one row only. Rows of units marked missing by that comparison are skipped: they were not there. A guarded
// form is taken as saved again by a spreadsheet when a cell lacks the guard the export would have put.
Result<EarlierList> read_earlier_rows(const NextRow& next, const RowForm& form);

}  // namespace korvo
