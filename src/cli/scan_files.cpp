#include "cli/scan_files.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <iostream>

#include "cli/scan_output.hpp"
#include "cli/usage.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/csv_file.hpp"
#include "core/export/export_content.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/write_file.hpp"

namespace korvo::cli {
namespace {

// Whether the CSV file can be written, asked before the scan so that a long scan does not end in a
// failed save. Nothing is changed: an existing file is not truncated, a new one not left behind.
std::optional<std::string> unwritable_reason(const std::filesystem::path& path) {
    if (const std::error_code error = probe_writable(path)) {
        return "Could not save " + path_text(path) + ": " + os_error_text(error);
    }
    return std::nullopt;
}

// Writes an export's file and says where, or why not.
bool save_file(const std::filesystem::path& path, std::string_view content, std::size_t units) {
    const auto written = write_csv_file(path, content);
    if (!written) {
        print_error(written.error().message);
        return false;
    }
    std::error_code ignored;
    std::cerr << "Saved " << units_text(units) << " to " << path_text(std::filesystem::absolute(path, ignored)) << "\n";
    return true;
}

}  // namespace

std::optional<std::string> unsaved_reason(const ScanOptions& options) {
    for (const auto& file : {options.csv_to_stdout ? std::nullopt : options.csv, options.xlsx}) {
        if (const auto unwritable = file ? unwritable_reason(*file) : std::nullopt) {
            return unwritable;
        }
    }
    return std::nullopt;
}

// The earlier list, read before the scan so that a file this scanner did not write is refused at once.
Result<EarlierList> read_earlier_file(const std::filesystem::path& path) {
    const auto refused = [&](const std::string& reason) {
        return Error{"Cannot compare with " + path_text(path) + ": " + reason};
    };
    // The stream keeps no error of its own; the system's is in errno right after the failed call.
    const auto system_reason = [] {
        return errno != 0 ? os_error_text(std::error_code(errno, std::generic_category())) : "it could not be read";
    };
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return refused(system_reason());
    }
    std::string text;
    std::array<char, std::size_t{64} * 1024> chunk{};
    while (file && text.size() <= compare::max_file_bytes) {
        file.read(chunk.data(), chunk.size());
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        return refused(system_reason());
    }
    Result<EarlierList> units = read_earlier_list(text);
    if (!units) {
        return refused(units.error().message);
    }
    return units;
}

ScanRecord record_before(const StartScanArgs& scan, const std::vector<Adapter>& adapters) {
    ScanRecord record{.started = std::chrono::system_clock::now(), .range = scan.range};
    for (const Adapter& adapter : adapters) {
        if (!scan.adapter || adapter.ip == *scan.adapter) {
            record.adapter = ScanAdapter{adapter.name, adapter.ip, adapter.prefix};
            break;
        }
    }
    return record;
}

bool save_exports(const ScanOptions& options, const std::vector<Device>& devices, const ScanRecord& record,
                  const Comparison* comparison) {
    const std::optional<ExportComparison> compared =
        comparison ? std::optional(export_comparison(devices, *comparison)) : std::nullopt;
    const ExportComparison* with = compared ? &*compared : nullptr;
    if (options.csv) {
        const auto content = export_content(ExportForm::Csv, devices, record, with, *options.csv, {});
        if (options.csv_to_stdout) {
            std::cout.write(content->data(), static_cast<std::streamsize>(content->size())).flush();
        } else if (!save_file(*options.csv, *content, devices.size())) {
            return false;
        }
    }
    if (options.xlsx) {
        const auto workbook = export_content(ExportForm::Workbook, devices, record, with, *options.xlsx,
                                             unit_notes(devices, std::nullopt, comparison));
        if (!workbook) {
            print_error(workbook.error().message);
            return false;
        }
        if (!save_file(*options.xlsx, *workbook, devices.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace korvo::cli
