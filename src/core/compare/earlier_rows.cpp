#include "core/compare/earlier_rows.hpp"

#include <algorithm>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"
#include "core/compare/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/workbook.hpp"

namespace korvo {

namespace {

// The CSV's writer puts an apostrophe before a cell a spreadsheet would run as a formula.
std::string unguarded(std::string cell, const RowForm& form) {
    if (form.guarded && cell.size() >= 2 && cell.front() == '\'' &&
        csv::formula_starts.find(cell[1]) != std::string_view::npos) {
        cell.erase(0, 1);
    }
    return cell;
}

// A cell's addresses: separated by spaces in the CSV, one per line in the workbook.
std::vector<std::string> split_addresses(std::string_view cell) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < cell.size()) {
        const std::size_t end = std::min(cell.find_first_of(" \n", start), cell.size());
        if (end > start) {
            parts.emplace_back(cell.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The export's columns, then those a workbook or a comparison adds, each at most once and in order.
bool header_fits(const std::vector<std::string>& cells) {
    if (cells.size() < csv::columns.size() || !std::equal(csv::columns.begin(), csv::columns.end(), cells.begin())) {
        return false;
    }
    auto added = cells.begin() + static_cast<std::ptrdiff_t>(csv::columns.size());
    for (const std::string_view column : {workbook::address_interfaces_column, compare::change_column}) {
        if (added != cells.end() && *added == column) {
            ++added;
        }
    }
    return added == cells.end();
}

Result<EarlierUnit> unit_from(const EarlierRow& row, std::size_t columns, const RowForm& form) {
    if (row.cells.size() != columns) {
        return row_refusal(
            form, row.number,
            std::to_string(row.cells.size()) + " cells where the list has " + std::to_string(columns) + ".");
    }
    EarlierUnit unit;
    unit.product = unguarded(row.cells[0], form);
    for (const std::string& text : split_addresses(unguarded(row.cells[1], form))) {
        const std::optional<Ipv4> address = parse_ipv4(text);
        if (!address) {
            return row_refusal(form, row.number, "\"" + text + "\" is not an IPv4 address.");
        }
        unit.ips.push_back(*address);
    }
    // The export writes the normal form; any form of the twelve digits is the same MAC.
    if (const std::string mac = unguarded(row.cells[2], form); !mac.empty()) {
        unit.mac = parse_mac(mac);
        if (!unit.mac) {
            return row_refusal(form, row.number, "\"" + mac + "\" is not a MAC address.");
        }
    }
    unit.firmware = unguarded(row.cells[csv::firmware_column], form);
    unit.status = unguarded(row.cells[csv::status_column], form);
    if (unit.ips.empty() && !unit.mac) {
        return row_refusal(form, row.number, "a unit with neither an address nor a MAC address.");
    }
    return unit;
}

}  // namespace

Error row_refusal(const RowForm& form, std::size_t number, std::string_view reason) {
    return Error{std::string(form.place) + " " + std::to_string(number) + ": " + std::string(reason)};
}

Result<std::vector<EarlierUnit>> read_earlier_rows(const NextRow& next, const RowForm& form) {
    Result<std::optional<EarlierRow>> header = next();
    if (!header) {
        return pass_up(header);
    }
    if (!*header || !header_fits((*header)->cells)) {
        return row_refusal(form, *header ? (*header)->number : 1,
                           "not a list of units saved by the " + std::string(product::name) + ".");
    }
    const std::size_t columns = (*header)->cells.size();
    std::vector<EarlierUnit> units;
    for (;;) {
        Result<std::optional<EarlierRow>> row = next();
        if (!row) {
            return pass_up(row);
        }
        if (!*row) {
            return units;
        }
        if (units.size() >= compare::max_rows) {
            return row_refusal(form, (*row)->number, "more rows than a list of units can hold.");
        }
        if (columns > csv::columns.size() && (*row)->cells.size() == columns &&
            (*row)->cells.back() == compare::mark_missing) {
            continue;
        }
        Result<EarlierUnit> unit = unit_from(**row, columns, form);
        if (!unit) {
            return pass_up(unit);
        }
        units.push_back(std::move(*unit));
    }
}

}  // namespace korvo
