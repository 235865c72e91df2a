// The window `main`: a Win32 window sized in DIPs for its monitor's DPI, the WebView2 controller
// filling it, and the message loop.

#include <algorithm>
#include <string>

#include "base/common/constants.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/constants.hpp"
#include "shell/webview2/backend.hpp"
#include "shell/webview2/window_messages.hpp"

namespace korvo::shell {
namespace {

constexpr wchar_t window_class[] = L"Korvo37IpScanner";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
constexpr WORD icon_resource = 1;
constexpr int base_dpi = USER_DEFAULT_SCREEN_DPI;

// The outer size of a window whose inner size is width x height DIPs, at the window's DPI.
SIZE outer_size(HWND window, int width, int height) {
    const UINT dpi = GetDpiForWindow(window);
    RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), base_dpi), MulDiv(height, static_cast<int>(dpi), base_dpi)};
    AdjustWindowRectExForDpi(&rect, window_style, FALSE, window_ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The initial size, centred in the work area of the window's monitor.
void place(HWND window, const WindowSettings& settings) {
    const SIZE size = outer_size(window, settings.width, settings.height);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    LONG x = work.left;
    LONG y = work.top;
    if (settings.centred) {
        x = std::max(work.left, work.left + (work.right - work.left - size.cx) / 2);
        y = std::max(work.top, work.top + (work.bottom - work.top - size.cy) / 2);
    }
    SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void fit_view(Backend& backend) {
    HWND window = backend.window.load();
    if (backend.controller && window != nullptr) {
        RECT bounds{};
        GetClientRect(window, &bounds);
        backend.controller->put_Bounds(bounds);
    }
}

// Ends the window with a failure that run_window returns.
void fail(Backend& backend, std::string what, HRESULT result) {
    backend.failure = Error{std::move(what) + ": " + hresult_text(result)};
    if (HWND window = backend.window.load()) {
        DestroyWindow(window);
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* backend = reinterpret_cast<Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (backend == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
        case WM_GETMINMAXINFO: {
            const auto& settings = backend->context->window;
            const SIZE least = outer_size(window, settings.min_width, settings.min_height);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {least.cx, least.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: fit_view(*backend); return 0;
        case WM_MOVE:
            if (backend->controller) {
                backend->controller->NotifyParentWindowPositionChanged();
            }
            return 0;
        case drain_message: drain(backend->queue); return 0;
        case WM_DESTROY:
            backend->window.store(nullptr);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

void settle_view(Backend& backend) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(backend.view->get_Settings(&settings))) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
    }
}

HRESULT controller_created(Backend& backend, HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail(backend, "the web view could not be created", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    backend.controller = controller;
    if (const HRESULT view = controller->get_CoreWebView2(&backend.view); FAILED(view)) {
        fail(backend, "the web view could not be created", view);
        return S_OK;
    }
    settle_view(backend);
    install_page_scheme(backend);
    install_navigation_guard(backend);
    install_bridge(backend);  // navigates once the bridge script is in place
    fit_view(backend);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return S_OK;
}

HRESULT environment_created(Backend& backend, HRESULT result, ICoreWebView2Environment* environment) {
    HWND window = backend.window.load();
    if (window == nullptr) {  // closed meanwhile
        return S_OK;
    }
    if (FAILED(result) || environment == nullptr) {
        fail(backend, "the WebView2 Runtime could not be started", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    backend.environment = environment;
    const auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&backend](HRESULT created, ICoreWebView2Controller* controller) {
            return controller_created(backend, created, controller);
        });
    if (const HRESULT asked = environment->CreateCoreWebView2Controller(window, done.Get()); FAILED(asked)) {
        fail(backend, "the web view could not be created", asked);
    }
    return S_OK;
}

// %LOCALAPPDATA%\korvo37-ip-scanner: the page's local storage; the default folder beside the
// executable is not writable for an installed program.
Result<std::wstring> user_data_folder() {
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        CoTaskMemFree(local);
        return Error{"the local application data folder was not found: " + hresult_text(found)};
    }
    std::wstring folder = std::wstring(local) + L"\\" + wide_from_utf8(data_folder);
    CoTaskMemFree(local);
    return folder;
}

Result<HWND> make_window(Backend& backend, const WindowSettings& settings) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = window_procedure;
    kind.hInstance = instance;
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    kind.lpszClassName = window_class;
    kind.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    kind.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (RegisterClassExW(&kind) == 0) {
        return Error{"the window class could not be registered: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    HWND window = CreateWindowExW(window_ex_style, window_class, wide_from_utf8(settings.title).c_str(), window_style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, &backend);
    if (window == nullptr) {
        return Error{"the window could not be made: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    return window;
}

}  // namespace

Result<Done> run_window(Backend& backend, const ShellContext& context) {
    backend.context = &context;
    auto folder = user_data_folder();
    if (!folder) {
        report_failure(backend.options, folder.error());
        return Error{folder.error()};
    }
    auto made = make_window(backend, context.window);
    if (!made) {
        report_failure(backend.options, made.error());
        return Error{made.error()};
    }
    HWND window = made.value();
    backend.window.store(window);
    place(window, context.window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    PostMessageW(window, drain_message, 0, 0);  // whatever was posted before the window existed

    const auto options = make_environment_options();
    const auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&backend](HRESULT result, ICoreWebView2Environment* environment) {
            return environment_created(backend, result, environment);
        });
    if (const HRESULT asked = backend.create_environment(nullptr, folder->c_str(), options.Get(), done.Get());
        FAILED(asked)) {
        fail(backend, "the WebView2 Runtime could not be started", asked);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (backend.failure) {
        report_failure(backend.options, backend.failure->message);
        return *backend.failure;
    }
    return Done{};
}

}  // namespace korvo::shell
