#pragma once
// What an export writes: the CSV or the workbook, with or without a comparison's column, decided
// in one place for the window's export and the command line's alike.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "core/export/scan_record.hpp"
#include "core/export/workbook.hpp"
#include "core/session/device.hpp"

namespace korvo {

enum class ExportForm { Csv, Workbook };

// The form a chosen file name asks for: a workbook for .xlsx in any case, else the CSV.
ExportForm export_form_of(const std::filesystem::path& path);

// What a comparison adds to an export, made only for the form written: the whole CSV with the
// comparison's column, or the workbook's column.
struct ExportComparison {
    std::function<std::string()> csv;
    std::function<ExtraColumn()> column;
};

// The file's bytes in the form, carrying the comparison when one is given; target is the file the
// workbook is for, notes its Notes column in the devices' order (see workbook_content). The CSV
// has no notes.
Result<std::string> export_content(ExportForm form, const std::vector<Device>& devices, const ScanRecord& record,
                                   const ExportComparison* comparison, const std::filesystem::path& target,
                                   const std::vector<std::string>& notes);

}  // namespace korvo
