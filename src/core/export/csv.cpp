/*
 * Turns devices into rows of text cells and rows into CSV text. csv_content puts the byte-order
 * mark and the header line first, then sends each device through export_cells and csv_line, which
 * escapes cell by cell. The cells themselves are unescaped, so other writers can use them too.
 */
#include "core/export/csv.hpp"

#include "base/common/text.hpp"
#include "core/export/constants.hpp"

namespace korvo {

namespace {

// Unreachable wins over starting, and both hide the status the device reported.
std::string status_cell(const Device& device) {
    if (device.unreachable) {
        return std::string(csv::unreachable_status);
    }
    return device.starting ? std::string(csv::starting_status) : device.status.value_or("");
}

}  // namespace

std::vector<std::string> export_cells(const Device& device, std::string_view separator) {
    return {std::string(device.product == Product::Unknown ? csv::unknown_product : product_text(device.product)),
            format_ipv4_list(device.ips, separator),
            device.mac ? format_mac(*device.mac) : std::string(),
            device.interface.value_or(""),
            device.firmware.value_or(""),
            status_cell(device)};
}

std::string address_interfaces_cell(const Device& device, std::string_view separator) {
    std::vector<std::string> names;
    bool any = false;
    for (std::size_t i = 0; i < device.ips.size(); ++i) {
        // interfaces runs parallel to ips but may be shorter; an address past its end counts as
        // having none.
        const bool known = i < device.interfaces.size() && device.interfaces[i];
        names.push_back(known ? *device.interfaces[i] : std::string(csv::no_interface));
        any = any || known;
    }
    return any ? join(names, separator) : std::string();
}

bool needs_formula_guard(std::string_view value) {
    // Looks at the first character after any leading apostrophes: "=1" and "'=1" both need the
    // guard, while "'abc" and a text of apostrophes alone do not.
    const std::size_t first = value.find_first_not_of('\'');
    return first != std::string_view::npos && csv::formula_starts.find(value[first]) != std::string_view::npos;
}

std::string csv_escape(std::string_view value) {
    std::string guarded;
    if (needs_formula_guard(value)) {
        guarded.push_back('\'');
    }
    guarded += value;
    // The guard goes on before this test, so it ends up inside the quotes: =1,2 becomes "'=1,2"
    // with the quotes written.
    if (guarded.find_first_of(",\"\n\r") == std::string::npos) {
        return guarded;
    }
    std::string quoted = "\"";
    for (const char c : guarded) {
        // A quote within a quoted cell is written twice, so that it does not end the cell.
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string csv_line(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line.push_back(',');
        }
        line += csv_escape(cells[i]);
    }
    line += csv::line_end;
    return line;
}

std::string csv_content(const std::vector<Device>& devices) {
    std::string out(csv::byte_order_mark);
    out += csv_line(std::vector<std::string>(csv::columns.begin(), csv::columns.end()));
    for (const Device& device : devices) {
        out += csv_line(export_cells(device));
    }
    return out;
}

std::string suggested_file_name(std::string_view file_name) {
    std::string kept;
    for (const char c : file_name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                             c == '.' || c == '_' || c == '-';
        if (allowed) {
            kept.push_back(c);
        }
    }
    // The ending is tested after the filtering and in lower case only: "a/b.csv" gives "ab.csv",
    // but "list.CSV" gives the default name.
    if (kept.size() >= 4 && kept.compare(kept.size() - 4, 4, ".csv") == 0) {
        return kept;
    }
    return std::string(csv::default_file_name);
}

}  // namespace korvo
