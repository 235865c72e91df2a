// The dialog facility: the native save-file dialog of export_csv, shown from the window's thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

// Lives from the dialog's showing to its answer.
struct OpenDialog {
    GObjectPtr<GtkFileChooserNative> dialog;
    std::function<void(SaveDialogAnswer)> done;
    // Filled in after construction, because the handler's data is the address of this very struct.
    SignalConnection response;
};

// Turns the chooser's state into one of three answers: cancelled when no file is set, an error
// when the file has no local path, otherwise the path.
SaveDialogAnswer chosen_location(GtkFileChooser* chooser) {
    auto file = adopt(gtk_file_chooser_get_file(chooser));
    if (!file) {
        return DialogCancelled{};
    }
    // GIO gives no path for a location it cannot reach through the file system, such as some
    // network addresses; the error then names the URI instead.
    GCharPtr path(g_file_get_path(file.get()));
    if (!path) {
        GCharPtr uri(g_file_get_uri(file.get()));
        return Error{"The chosen location is not a file path: " + std::string(uri ? uri.get() : "")};
    }
    return std::filesystem::path(path.get());
}

// Takes ownership of the OpenDialog, so the dialog reference, the callback and the connection are
// all released on return, after done has run. Any response other than accept, closing the dialog
// included, counts as cancelled.
void dialog_closed(GtkNativeDialog* dialog, gint response, gpointer data) {
    const std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
    auto answer = response == GTK_RESPONSE_ACCEPT ? chosen_location(GTK_FILE_CHOOSER(dialog))
                                                  : SaveDialogAnswer(DialogCancelled{});
    open->done(std::move(answer));
}

// Returns as soon as the dialog is shown; the answer reaches done later, from the event loop.
// Until then the OpenDialog is held only by the signal's data pointer.
void show_save_dialog(Backend& backend, const SaveDialogRequest& request, std::function<void(SaveDialogAnswer)> done) {
    // Without a window the dialog is opened with no parent.
    auto* parent = backend.window ? GTK_WINDOW(backend.window.get()) : nullptr;
    auto* open = new OpenDialog{adopt(gtk_file_chooser_native_new(request.title.c_str(), parent,
                                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")),
                                std::move(done),
                                {}};
    auto* chooser = GTK_FILE_CHOOSER(open->dialog.get());
    // GTK asks the user before it accepts the name of an existing file.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    for (const SaveFilter& offered : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, offered.name.c_str());
        // The extension is expected without its dot: "csv" becomes the pattern "*.csv".
        gtk_file_filter_add_pattern(filter, ("*." + offered.extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->dialog.get()), TRUE);
    // Owned by the response, which comes once for a native dialog (cancelled when the window goes).
    open->response = connect_signal(open->dialog.get(), "response", dialog_closed, open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog.get()));
}

}  // namespace

// The returned facility keeps a reference to the backend, which must therefore outlive it. The
// parent window is looked up at each call, not here.
decltype(Facilities::save_file) dialog_facility(Backend& backend) {
    return save_file_facility(backend.shell,
                              [&backend](const SaveDialogRequest& request, std::function<void(SaveDialogAnswer)> done) {
                                  show_save_dialog(backend, request, std::move(done));
                              });
}

}  // namespace korvo::shell
