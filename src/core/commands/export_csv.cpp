#include "core/commands/export_csv.hpp"

#include <memory>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "core/export/csv_file.hpp"

namespace korvo {
namespace {

// The save dialog of an export.
constexpr std::string_view dialog_title = "Save the list of units";
constexpr std::string_view filter_name = "CSV (Excel)";
constexpr std::string_view filter_extension = "csv";

// The dialog answers once, from whatever thread shows it; the channel hands the answer back to the
// task on its own executor.
using DialogChannel = asio::experimental::concurrent_channel<void(asio::error_code, SaveDialogAnswer)>;

std::function<void(SaveDialogAnswer)> answer_into(std::shared_ptr<DialogChannel> channel) {
    return [channel](SaveDialogAnswer answer) { channel->try_send(asio::error_code(), std::move(answer)); };
}

asio::awaitable<SaveDialogAnswer> ask_save_file(Facilities facilities, std::string suggested_name) {
    auto channel = std::make_shared<DialogChannel>(co_await asio::this_coro::executor, 1);
    SaveDialogRequest request{std::string(dialog_title), std::move(suggested_name), std::string(filter_name),
                              std::string(filter_extension)};
    facilities.save_file(std::move(request), answer_into(channel));
    auto [error, answer] = co_await channel->async_receive(as_values);
    co_return std::move(answer);
}

}  // namespace

asio::awaitable<Result<nlohmann::ordered_json>> export_csv(Facilities facilities, std::vector<Device> devices,
                                                           std::string file_name) {
    SaveDialogAnswer answer = co_await ask_save_file(std::move(facilities), suggested_file_name(file_name));
    if (std::holds_alternative<DialogCancelled>(answer)) {
        co_return nlohmann::ordered_json(nullptr);
    }
    if (const Error* error = std::get_if<Error>(&answer)) {
        co_return *error;
    }
    const auto saved = write_csv_file(std::get<std::filesystem::path>(answer), csv_content(devices));
    if (!saved) {
        co_return pass_up(saved);
    }
    co_return nlohmann::ordered_json(*saved);
}

}  // namespace korvo
