// The clipboard facility: copy_text puts plain text on the system clipboard.

#include <string>

#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

void provide_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
    const auto& owned = *static_cast<std::string*>(text);
    gtk_selection_data_set_text(selection, owned.data(), static_cast<gint>(owned.size()));
}

void release_text(GtkClipboard*, gpointer text) {
    delete static_cast<std::string*>(text);
}

}  // namespace

decltype(Facilities::copy_text) clipboard_facility(Backend& backend) {
    return [clipboard = backend.clipboard](const std::string& text) -> Result<Done> {
        if (clipboard == nullptr) {
            return Error{"this display has no clipboard"};
        }
        const GRefPtr<GtkTargetList, gtk_target_list_unref> list(gtk_target_list_new(nullptr, 0));
        gtk_target_list_add_text_targets(list.get(), 0);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
        auto* owned = new std::string(text);
        // With data of our own (rather than gtk_clipboard_set_text) a refused ownership is reported.
        const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide_text,
                                                       release_text, owned) != FALSE;
        gtk_target_table_free(targets, count);
        if (!taken) {
            delete owned;
            return Error{"the clipboard could not be taken over"};
        }
        // Keeps the text on the clipboard after the window closes, where a clipboard manager runs.
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        gtk_clipboard_store(clipboard);
        return Done{};
    };
}

}  // namespace korvo::shell
