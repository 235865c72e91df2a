/*
 * Runs an export as one coroutine: compare with the earlier list if there is one, ask for a path,
 * build the content, write it. The first step that fails ends the task with its error. The
 * dialog's callback and the task meet in a channel, so the task is suspended, not blocked, while
 * the user decides. The chosen path then settles which form the content takes, and write_csv_file
 * is reached only once that content exists.
 */
#include "core/commands/export_csv.hpp"

#include <memory>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "core/commands/compare_list.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/csv.hpp"
#include "core/export/csv_file.hpp"
#include "core/export/export_content.hpp"
#include "core/export/workbook.hpp"

namespace korvo {
namespace {

// The save dialog of an export: the CSV first, as before, then the workbook.
constexpr std::string_view dialog_title = "Save the list of units";
constexpr std::string_view csv_filter_name = "CSV (Excel)";
constexpr std::string_view csv_extension = "csv";
constexpr std::string_view workbook_filter_name = "Excel workbook";

// The dialog answers once, from whatever thread shows it; the channel hands the answer back to the
// task on its own executor.
using DialogChannel = Awaited<asio::experimental::concurrent_channel<void(asio::error_code, SaveDialogAnswer)>>;

// The callback shares ownership of the channel, so an answer that comes after the task has gone
// still has a live object to send into.
std::function<void(SaveDialogAnswer)> answer_into(std::shared_ptr<DialogChannel> channel) {
    return [channel](SaveDialogAnswer answer) { channel->try_send(asio::error_code(), std::move(answer)); };
}

asio::awaitable<SaveDialogAnswer> ask_save_file(Facilities facilities, std::string suggested_name) {
    // Room for one answer: save_file may call back before async_receive below is waiting, and
    // without the buffer try_send would drop that answer and the task would wait on.
    auto channel = std::make_shared<DialogChannel>(co_await asio::this_coro::executor, 1);
    // The CSV filter has to stay first, because the suggested name carries the first filter's
    // extension.
    SaveDialogRequest request{std::string(dialog_title),
                              std::move(suggested_name),
                              {{std::string(csv_filter_name), std::string(csv_extension)},
                               {std::string(workbook_filter_name), std::string(workbook::extension)}}};
    facilities.save_file(std::move(request), answer_into(channel));
    auto [error, answer] = co_await channel->async_receive();
    co_return std::move(answer);
}

}  // namespace

asio::awaitable<Result<nlohmann::ordered_json>> export_csv(Facilities facilities, std::vector<Device> devices,
                                                           std::string file_name, ScanRecord scan,
                                                           std::optional<std::string> earlier,
                                                           std::optional<NotesByKey> notes) {
    std::optional<Comparison> comparison;
    if (earlier) {
        Result<Comparison> compared = compare_with_file(devices, *earlier);
        // Frees the earlier file's bytes now, as the dialog may stay open for long and only the
        // comparison is needed from here on.
        earlier.reset();
        if (!compared) {
            co_return pass_up(compared);
        }
        comparison = std::move(*compared);
    }
    SaveDialogAnswer answer = co_await ask_save_file(std::move(facilities), suggested_file_name(file_name));
    if (std::holds_alternative<DialogCancelled>(answer)) {
        co_return nlohmann::ordered_json(nullptr);
    }
    if (const Error* error = std::get_if<Error>(&answer)) {
        co_return *error;
    }
    const auto& path = std::get<std::filesystem::path>(answer);
    // Refers to devices and *comparison, which both live in this coroutine's frame until it ends.
    const std::optional<ExportComparison> compared =
        comparison ? std::optional(export_comparison(devices, *comparison)) : std::nullopt;
    auto content = export_content(export_form_of(path), devices, scan, compared ? &*compared : nullptr, path,
                                  unit_notes(devices, notes, comparison ? &*comparison : nullptr));
    if (!content) {
        co_return pass_up(content);
    }
    const auto saved = write_csv_file(path, *content);
    if (!saved) {
        co_return pass_up(saved);
    }
    co_return nlohmann::ordered_json(*saved);
}

}  // namespace korvo
