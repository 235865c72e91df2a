// The dialog facility: the native save-file dialog of export_csv, shown from the window's thread.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

// Shows the system's save dialog and turns its outcome into a path, a cancellation or an error.
// dialog_facility wraps this in a callback for save_file_facility, and the answer is passed to
// done before that callback returns. Show blocks until the user closes the dialog.
SaveDialogAnswer show_save_dialog(Backend& backend, const SaveDialogRequest& request) {
    ComPtr<IFileSaveDialog> dialog;
    if (const HRESULT made = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                              reinterpret_cast<void**>(dialog.GetAddressOf()));
        FAILED(made)) {
        return Error{"The save dialog could not be opened: " + hresult_text(made)};
    }
    const std::wstring title = wide_from_utf8(request.title);
    const std::wstring name = wide_from_utf8(request.suggested_name);
    // The texts outlive the dialog's use of them; the default extension follows the type chosen.
    std::vector<std::wstring> names;
    std::vector<std::wstring> patterns;
    for (const SaveFilter& offered : request.filters) {
        names.push_back(wide_from_utf8(offered.name));
        // The extension is expected without its dot: csv becomes *.csv.
        patterns.push_back(L"*." + wide_from_utf8(offered.extension));
    }
    // The specs hold bare pointers into names and patterns, so they are built once both lists are
    // complete. A later push_back could move the texts and leave the pointers dangling.
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < names.size(); ++i) {
        types.push_back({names[i].c_str(), patterns[i].c_str()});
    }
    // front must not be called on an empty list, so without filters the extension is empty.
    const std::wstring extension = request.filters.empty() ? L"" : wide_from_utf8(request.filters.front().extension);
    dialog->SetTitle(title.c_str());
    dialog->SetFileName(name.c_str());
    dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    dialog->SetDefaultExtension(extension.c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's own default options are read first so that the flags are added to them.
    dialog->GetOptions(&options);
    // Only a real file of the file system, in a folder that exists.
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const HRESULT shown = dialog->Show(backend.window.load());
    // Cancelling comes back as a failure code, so it is tested before FAILED, which would report
    // it as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return DialogCancelled{};
    }
    if (FAILED(shown)) {
        return Error{"The save dialog failed: " + hresult_text(shown)};
    }
    ComPtr<IShellItem> item;
    if (const HRESULT result = dialog->GetResult(&item); FAILED(result)) {
        return Error{"The save dialog gave no location: " + hresult_text(result)};
    }
    PWSTR path = nullptr;
    if (const HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(named)) {
        return Error{"The chosen location is not a file path: " + hresult_text(named)};
    }
    std::filesystem::path chosen(path);  // wide, so no code page is involved
    // The shell allocated this text for the caller, and chosen already has its own copy.
    CoTaskMemFree(path);
    return chosen;
}

}  // namespace

decltype(Facilities::save_file) dialog_facility(Backend& backend) {
    return save_file_facility(backend.shell,
                              [&backend](const SaveDialogRequest& request, std::function<void(SaveDialogAnswer)> done) {
                                  done(show_save_dialog(backend, request));
                              });
}

}  // namespace korvo::shell
