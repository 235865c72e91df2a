#include "shell/webview2/backend.hpp"

#include <string>
#include <string_view>

#include "base/common/constants.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/bridge_call.hpp"
#include "shell/webview2/window_messages.hpp"

namespace korvo::shell {
namespace {

// Shipped beside the executable; found at run time, so that a missing loader or runtime is told
// to the user rather than failing the start.
constexpr std::wstring_view loader_file = L"WebView2Loader.dll";
constexpr std::string_view missing_loader =
    "WebView2Loader.dll is missing beside korvo37-ip-scanner.exe; install the Korvo 37 IP Scanner again";
constexpr std::string_view missing_runtime =
    "The Microsoft Edge WebView2 Runtime, which shows the scanner's window, is not installed on this "
    "computer. Get it from https://developer.microsoft.com/microsoft-edge/webview2/ and start the Korvo 37 "
    "IP Scanner again.";

using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The runtime is installed when the loader finds a version of it.
bool runtime_installed(HMODULE loader) {
    const auto available = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (available == nullptr) {
        return false;
    }
    CoTaskText version;
    return SUCCEEDED(available(nullptr, &version.text)) && version.text != nullptr;
}

// A desktop a person can see: not a service's hidden window station.
bool interactive_desktop() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    return station != nullptr &&
           GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) != FALSE &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void report_failure(const LaunchOptions& options, const std::string& sentence) {
    // The caller writes the sentence to standard error; the debugger's log gets it too.
    OutputDebugStringW(wide_from_utf8(sentence + "\n").c_str());
    if (options.automation || !interactive_desktop()) {
        return;
    }
    MessageBoxW(nullptr, wide_from_utf8(sentence).c_str(), wide_from_utf8(product::name).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Backend::~Backend() {
    // The window closes the view when it goes; a window still open goes here.
    if (HWND open = window.load()) {
        DestroyWindow(open);
    }
    // What was posted and never ran goes now, before the runtime's objects and COM.
    discard(shell.queue);
    // The runtime's objects go before the loader that made them.
    view.Reset();
    controller.Reset();
    environment.Reset();
    if (loader != nullptr) {
        FreeLibrary(loader);
    }
    if (com_started) {
        CoUninitialize();
    }
}

void BackendDeleter::operator()(Backend* backend) const {
    delete backend;
}

Result<BackendHandle> start_backend(int&, char**&, const LaunchOptions& options) {
    BackendHandle backend(new Backend{.shell = {.options = options, .token = make_bridge_token()}});
    backend->shell.queue.wake = [&window = backend->window] {
        // Until the window exists nothing is drained; the window drains once when it opens.
        if (HWND open = window.load()) {
            PostMessageW(open, drain_message, 0, 0);
        }
    };
    // WebView2 and the save dialog are apartment-threaded COM objects of the window's thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        return Error{"COM could not be started: " + hresult_text(com)};
    }
    backend->com_started = true;
    const std::wstring loader_path = executable_folder() + std::wstring(loader_file);
    backend->loader = LoadLibraryW(loader_path.c_str());
    backend->create_environment =
        backend->loader == nullptr ? nullptr
                                   : reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(
                                         GetProcAddress(backend->loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (backend->create_environment == nullptr) {
        const std::string sentence(missing_loader);
        report_failure(options, sentence);
        return Error{sentence};
    }
    if (!runtime_installed(backend->loader)) {
        const std::string sentence(missing_runtime);
        report_failure(options, sentence);
        return Error{sentence};
    }
    return backend;
}

ShellState& shell_state(Backend& backend) {
    return backend.shell;
}

}  // namespace korvo::shell
