/*
 * Picks the export's form from the file name and hands the work to the CSV or workbook writer.
 */
#include "core/export/export_content.hpp"

#include <optional>

#include "base/common/text.hpp"
#include "core/export/csv.hpp"
#include "platform/path_text.hpp"

namespace korvo {

ExportForm export_form_of(const std::filesystem::path& path) {
    const bool workbook = ascii_lower(path_text(path.extension())) == "." + std::string(workbook::extension);
    return workbook ? ExportForm::Workbook : ExportForm::Csv;
}

Result<std::string> export_content(ExportForm form, const std::vector<Device>& devices, const ScanRecord& record,
                                   const ExportComparison* comparison, const std::filesystem::path& target,
                                   const std::vector<std::string>& notes) {
    if (form == ExportForm::Csv) {
        // With a comparison, its callback supplies the whole CSV and devices is not read here.
        return comparison ? comparison->csv() : csv_content(devices);
    }
    // Held in a local so that the pointer passed below stays valid throughout the call.
    const std::optional<ExtraColumn> column = comparison ? std::optional(comparison->column()) : std::nullopt;
    return workbook_content(devices, record, column ? &*column : nullptr, target, notes);
}

}  // namespace korvo
