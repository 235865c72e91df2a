#include "core/compare/earlier_rows.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"
#include "core/compare/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"

namespace korvo {

namespace {

// What reading the units has met so far: the addresses read, the row of each MAC, and whether a
// cell lacked the guard the export would have put.
struct RowsRead {
    std::size_t addresses = 0;
    std::unordered_map<Mac, std::size_t> mac_rows;
    bool unguarded_cell = false;
};

// The CSV's writer puts an apostrophe before a cell a spreadsheet would run as a formula.
std::string unguarded(std::string cell, const RowForm& form) {
    if (form.guarded && cell.starts_with('\'') && needs_formula_guard(std::string_view(cell).substr(1))) {
        cell.erase(0, 1);
    }
    return cell;
}

// A cell that starts as a formula would, without the guard: a spreadsheet took the guard off.
bool lacks_guard(const std::string& cell) {
    return !cell.empty() && csv::formula_starts.find(cell.front()) != std::string_view::npos;
}

// "row" of "sheet Units, row": how a refusal names a second row.
std::string_view place_word(const RowForm& form) {
    return form.place.substr(form.place.rfind(' ') + 1);
}

// A cell's addresses, separated by spaces in the CSV and one per line in the workbook, read up to
// the first that is none.
Result<std::vector<Ipv4>> cell_addresses(std::string_view cell, const EarlierRow& row, const RowForm& form,
                                         RowsRead& read) {
    std::vector<Ipv4> addresses;
    std::size_t start = 0;
    while (start < cell.size()) {
        const std::size_t end = std::min(cell.find_first_of(" \n", start), cell.size());
        if (end > start) {
            const std::string_view text = cell.substr(start, end - start);
            const std::optional<Ipv4> address = parse_ipv4(text);
            if (!address) {
                return row_refusal(form, row.number, quoted_cell(text) + " is not an IPv4 address.");
            }
            if (++read.addresses > compare::max_addresses) {
                return row_refusal(form, row.number, "more addresses than a list of units holds.");
            }
            addresses.push_back(*address);
        }
        start = end + 1;
    }
    return addresses;
}

// Where a list's columns after the export's stand, each found by its heading.
struct AddedColumns {
    std::optional<std::size_t> change;
    std::optional<std::size_t> note;
};

// The export's columns, then those a workbook or a comparison adds, each at most once and in order;
// empty when the header is not the list's. A workbook saved before it had notes has no Notes.
std::optional<AddedColumns> header_columns(const std::vector<std::string>& cells) {
    if (cells.size() < csv::columns.size() || !std::equal(csv::columns.begin(), csv::columns.end(), cells.begin())) {
        return std::nullopt;
    }
    AddedColumns found;
    std::size_t at = csv::columns.size();
    const auto take = [&](std::string_view heading) -> std::optional<std::size_t> {
        if (at < cells.size() && cells[at] == heading) {
            return at++;
        }
        return std::nullopt;
    };
    take(workbook::address_interfaces_column);
    found.change = take(compare::change_column);
    found.note = take(workbook::notes_column);
    if (at != cells.size()) {
        return std::nullopt;
    }
    return found;
}

Result<EarlierUnit> unit_from(const EarlierRow& row, std::size_t columns, const AddedColumns& added,
                              const RowForm& form, RowsRead& read) {
    if (row.cells.size() != columns) {
        return row_refusal(
            form, row.number,
            std::to_string(row.cells.size()) + " cells where the list has " + std::to_string(columns) + ".");
    }
    read.unguarded_cell =
        read.unguarded_cell || (form.guarded && std::any_of(row.cells.begin(), row.cells.end(), lacks_guard));
    EarlierUnit unit;
    unit.product = unguarded(row.cells[0], form);
    unit.ips = TRY(cell_addresses(unguarded(row.cells[1], form), row, form, read));
    // The export writes the normal form; any form of the twelve digits is the same MAC.
    if (const std::string mac = unguarded(row.cells[2], form); !mac.empty()) {
        unit.mac = parse_mac(mac);
        if (!unit.mac) {
            return row_refusal(form, row.number, quoted_cell(mac) + " is not a MAC address.");
        }
        const auto [earlier, first] = read.mac_rows.emplace(*unit.mac, row.number);
        if (!first) {
            return row_refusal(form, row.number,
                               "the MAC address " + format_mac(*unit.mac) + " is also on " +
                                   std::string(place_word(form)) + " " + std::to_string(earlier->second) + ".");
        }
    }
    unit.firmware = unguarded(row.cells[csv::firmware_column], form);
    unit.status = unguarded(row.cells[csv::status_column], form);
    if (added.note) {
        unit.note = unguarded(row.cells[*added.note], form);
    }
    if (unit.ips.empty() && !unit.mac) {
        return row_refusal(form, row.number, "a unit with neither an address nor a MAC address.");
    }
    return unit;
}

}  // namespace

Error row_refusal(const RowForm& form, std::size_t number, std::string_view reason) {
    return Error{std::string(form.place) + " " + std::to_string(number) + ": " + std::string(reason)};
}

std::string quoted_cell(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && ++characters > compare::max_quoted_characters) {
            return "\"" + std::string(text.substr(0, at)) + "\u2026\"";
        }
    }
    return "\"" + std::string(text) + "\"";
}

Result<EarlierList> read_earlier_rows(const NextRow& next, const RowForm& form) {
    const std::optional<EarlierRow> header = TRY(next());
    const std::optional<AddedColumns> added = header ? header_columns(header->cells) : std::nullopt;
    if (!added) {
        return row_refusal(form, header ? header->number : 1,
                           "not a list of units saved by the " + std::string(product::name) + ".");
    }
    const std::size_t columns = header->cells.size();
    RowsRead read;
    std::vector<EarlierUnit> units;
    for (;;) {
        const std::optional<EarlierRow> row = TRY(next());
        if (!row) {
            return EarlierList{std::move(units), read.unguarded_cell};
        }
        if (units.size() >= compare::max_rows) {
            return row_refusal(form, row->number, "more rows than a list of units can hold.");
        }
        if (added->change && row->cells.size() == columns && row->cells[*added->change] == compare::mark_missing) {
            continue;
        }
        units.push_back(TRY(unit_from(*row, columns, *added, form, read)));
    }
}

}  // namespace korvo
