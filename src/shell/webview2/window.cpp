// The window `main`: a Win32 window sized in DIPs for its monitor's DPI, the WebView2 controller
// filling it, and the message loop.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/constants.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/constants.hpp"
#include "shell/webview2/backend.hpp"
#include "shell/webview2/window_messages.hpp"
#include "shell/window_placement.hpp"

namespace korvo::shell {
namespace {

constexpr wchar_t window_class[] = L"Korvo37IpScanner";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
constexpr WORD icon_resource = 1;
constexpr int base_dpi = USER_DEFAULT_SCREEN_DPI;
// The application's identifier, which the installer's Start-menu shortcut carries too
// (packaging/windows/installer.nsi, APP_ID), so that a pinned shortcut and the window group as one.
constexpr wchar_t app_user_model_id[] = L"com.korvo37.IpScanner";

// The outer size of a window whose inner size is given in DIPs, at a DPI.
Size outer_size(Size inner, int dpi) {
    RECT rect{0, 0, MulDiv(inner.width, dpi, base_dpi), MulDiv(inner.height, dpi, base_dpi)};
    AdjustWindowRectExForDpi(&rect, window_style, FALSE, window_ex_style, static_cast<UINT>(dpi));
    return {rect.right - rect.left, rect.bottom - rect.top};
}

Rect rect_of(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

BOOL CALLBACK add_screen(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& screens = *reinterpret_cast<std::vector<Screen>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) != FALSE) {
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        const int dpi = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0
                            ? static_cast<int>(dpi_x)
                            : static_cast<int>(GetDpiForSystem());
        const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        screens.insert(primary ? screens.begin() : screens.end(), Screen{rect_of(info.rcWork), dpi});
    }
    return TRUE;
}

// The monitors' work areas and scales, the primary one first.
std::vector<Screen> screens() {
    std::vector<Screen> found;
    EnumDisplayMonitors(nullptr, nullptr, add_screen, reinterpret_cast<LPARAM>(&found));
    return found;
}

Size work_size_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) == FALSE) {
        return {};
    }
    const Rect work = rect_of(monitor.rcWork);
    return {work.width, work.height};
}

// Where the window is created: where it was last, or at its size fitted to and centred in the
// primary work area, so that on a small screen at a large scale all of it can be seen. It is
// created there, on its monitor and at its monitor's scale, so that no change of scale resizes it
// after it has been placed; nullopt when no monitor is known, and the system then places it.
std::optional<WindowPlacement> placement_at_start(Backend& backend, const WindowSettings& settings) {
    const auto found = screens();
    if (found.empty()) {
        return std::nullopt;
    }
    const Opening opening = opening_placement(saved_placement(backend.shell), {settings.width, settings.height},
                                              {settings.min_width, settings.min_height}, found, outer_size);
    backend.shell.placement = opening.placement;
    return opening.placement;
}

// The normal rectangle is followed while the window is neither maximised nor minimised, so that a
// maximised window is restored to it on the next run.
void follow_placement(Backend& backend, HWND window) {
    RECT bounds{};
    if (IsIconic(window) == FALSE && IsZoomed(window) == FALSE && GetWindowRect(window, &bounds) != FALSE) {
        backend.shell.placement.bounds = rect_of(bounds);
    }
}

void fit_view(Backend& backend) {
    HWND window = backend.window.load();
    if (backend.controller && window != nullptr) {
        RECT bounds{};
        GetClientRect(window, &bounds);
        backend.controller->put_Bounds(bounds);
    }
}

// The web view does not take the keyboard back by itself when the window is activated again.
void give_focus(Backend& backend) {
    if (backend.controller) {
        backend.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

// Closes the view while its parent window still exists: no event of it runs after this.
void close_view(Backend& backend) {
    if (backend.controller) {
        backend.controller->Close();
    }
    backend.view.Reset();
    backend.controller.Reset();
    backend.environment.Reset();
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
            // The least size, fitted to the monitor's work area.
            const auto& settings = backend->context->window;
            const Size least =
                outer_size({settings.min_width, settings.min_height}, static_cast<int>(GetDpiForWindow(window)));
            const Size fitted = fit_within(least, work_size_of(window));
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {fitted.width, fitted.height};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            // A minimised view stops its rendering and timers.
            if (backend->controller) {
                backend->controller->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
            }
            if (wparam != SIZE_MINIMIZED) {
                fit_view(*backend);
                backend->shell.placement.maximised = wparam == SIZE_MAXIMIZED;
            }
            follow_placement(*backend, window);
            return 0;
        case WM_MOVE:
            if (backend->controller) {
                backend->controller->NotifyParentWindowPositionChanged();
            }
            follow_placement(*backend, window);
            return 0;
        case WM_SETFOCUS: give_focus(*backend); return 0;
        case WM_ACTIVATE: {
            const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
            if (LOWORD(wparam) != WA_INACTIVE) {
                give_focus(*backend);
            }
            return result;
        }
        case drain_message: drain(backend->shell.queue); return 0;
        case WM_DESTROY:
            keep_placement(backend->shell);
            backend->window.store(nullptr);
            close_view(*backend);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

// The browser's own features that the page does not want: reload and other browser keys, zoom,
// pinch zoom, swipe navigation, autofill. Each is a protection, so a refusal fails the start.
bool settle_view(Backend& backend) {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = backend.view->get_Settings(&settings);
    const auto settings3 = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3);
    const auto settings4 = query<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4);
    const auto settings5 = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5);
    const auto settings6 = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6);
    if (SUCCEEDED(result) && !(settings3 && settings4 && settings5 && settings6)) {
        result = E_NOINTERFACE;
    }
    if (FAILED(result)) {
        fail_window(backend, "the web view's settings could not be made", result);
        return false;
    }
    const HRESULT steps[] = {
        settings->put_AreDevToolsEnabled(FALSE),        settings->put_IsStatusBarEnabled(FALSE),
        settings->put_AreHostObjectsAllowed(FALSE),     settings->put_IsWebMessageEnabled(TRUE),
        settings->put_IsZoomControlEnabled(FALSE),      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE),
        settings4->put_IsGeneralAutofillEnabled(FALSE), settings4->put_IsPasswordAutosaveEnabled(FALSE),
        settings5->put_IsPinchZoomEnabled(FALSE),       settings6->put_IsSwipeNavigationEnabled(FALSE),
    };
    for (const HRESULT step : steps) {
        if (FAILED(step)) {
            fail_window(backend, "the web view's settings could not be made", step);
            return false;
        }
    }
    return true;
}

// The web view's own menu offers Back, Reload, Save as, Print and more; only cut, copy and paste
// are kept, and with none of them left no menu shows at all.
HRESULT trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (FAILED(args->get_MenuItems(&items)) || FAILED(items->get_Count(&count))) {
        return args->put_Handled(TRUE);
    }
    for (UINT32 index = count; index-- > 0;) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        CoTaskText name;
        const std::wstring_view kept[] = {L"cut", L"copy", L"paste"};
        const bool keep = SUCCEEDED(items->GetValueAtIndex(index, &item)) && SUCCEEDED(item->get_Name(&name.text)) &&
                          name.text != nullptr &&
                          std::ranges::find(kept, std::wstring_view(name.text)) != std::end(kept);
        if (!keep) {
            items->RemoveValueAtIndex(index);
        }
    }
    if (FAILED(items->get_Count(&count)) || count == 0) {
        return args->put_Handled(TRUE);
    }
    return S_OK;
}

bool install_context_menu(Backend& backend) {
    const auto view = query<ICoreWebView2_11>(backend.view.Get(), IID_ICoreWebView2_11);
    EventRegistrationToken token{};
    const HRESULT result =
        view ? view->add_ContextMenuRequested(make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                                                  IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                                  [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                                      return trim_context_menu(args);
                                                  })
                                                  .Get(),
                                              &token)
             : E_NOINTERFACE;
    if (FAILED(result)) {
        fail_window(backend, "the web view's menu could not be set", result);
        return false;
    }
    return true;
}

// The browser process ends the window as a failed start would; a renderer that ended leaves a blank
// page, so the app's page is loaded again and given back the list it showed. One that does not
// answer is left alone: the runtime says so every few seconds while the page's script is busy (a
// long list on a slow machine), and a reload would wipe the list.
HRESULT process_failed(Backend& backend, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            fail_window(backend, "the WebView2 Runtime's browser process ended", E_ABORT);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            backend.restore_list = true;
            load_page(backend);
            break;
        default: break;  // unresponsive, or another process that the runtime starts again itself
    }
    return S_OK;
}

HRESULT controller_created(Backend& backend, HRESULT result, ICoreWebView2Controller* controller) {
    if (backend.window.load() == nullptr) {  // closed meanwhile
        if (SUCCEEDED(result) && controller != nullptr) {
            controller->Close();
        }
        return S_OK;
    }
    if (FAILED(result) || controller == nullptr) {
        fail_window(backend, "the web view could not be created", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    backend.controller = controller;
    if (const HRESULT view = controller->get_CoreWebView2(&backend.view); FAILED(view)) {
        fail_window(backend, "the web view could not be created", view);
        return S_OK;
    }
    EventRegistrationToken token{};
    const HRESULT watched =
        backend.view->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                            IID_ICoreWebView2ProcessFailedEventHandler,
                                            [&backend](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                                return process_failed(backend, args);
                                            })
                                            .Get(),
                                        &token);
    if (FAILED(watched)) {
        fail_window(backend, "the web view could not be created", watched);
        return S_OK;
    }
    if (!settle_view(backend) || !install_context_menu(backend) || !install_page_scheme(backend) ||
        !install_navigation_guard(backend) || !install_bridge(backend)) {
        return S_OK;
    }
    fit_view(backend);
    give_focus(backend);
    return S_OK;
}

HRESULT environment_created(Backend& backend, HRESULT result, ICoreWebView2Environment* environment) {
    HWND window = backend.window.load();
    if (window == nullptr) {  // closed meanwhile
        return S_OK;
    }
    if (FAILED(result) || environment == nullptr) {
        fail_window(backend, "the WebView2 Runtime could not be started", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    backend.environment = environment;
    const auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&backend](HRESULT created, ICoreWebView2Controller* controller) {
            return controller_created(backend, created, controller);
        });
    if (const HRESULT asked = environment->CreateCoreWebView2Controller(window, done.Get()); FAILED(asked)) {
        fail_window(backend, "the web view could not be created", asked);
    }
    return S_OK;
}

// %LOCALAPPDATA%: below it the page's local storage and the window's placement; the default
// folder beside the executable is not writable for an installed program.
Result<std::filesystem::path> local_app_data() {
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        CoTaskMemFree(local);
        return Error{"the local application data folder was not found: " + hresult_text(found)};
    }
    std::filesystem::path folder(local);
    CoTaskMemFree(local);
    return folder;
}

Result<HWND> make_window(Backend& backend, const WindowSettings& settings, const std::optional<WindowPlacement>& at) {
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
    const Rect bounds = at ? at->bounds : Rect{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    HWND window =
        CreateWindowExW(window_ex_style, window_class, wide_from_utf8(settings.title).c_str(), window_style, bounds.x,
                        bounds.y, bounds.width, bounds.height, nullptr, nullptr, instance, &backend);
    if (window == nullptr) {
        return Error{"the window could not be made: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    return window;
}

}  // namespace

// Closes the window from the message loop, never inside the web view's handler that found the
// failure: destroying the window there would close the controller under the running handler.
void end_window(Backend& backend, const std::string& sentence) {
    if (!backend.failure) {
        backend.failure = Error{sentence};
    }
    if (HWND window = backend.window.load()) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

void fail_window(Backend& backend, const std::string& what, HRESULT result) {
    end_window(backend, what + ": " + hresult_text(result));
}

void load_page(Backend& backend) {
    backend.loading_page = true;
    backend.page_navigation.reset();
    if (const HRESULT asked = backend.view->Navigate(wide_from_utf8(backend.context->start_page).c_str());
        FAILED(asked)) {
        fail_window(backend, "the page could not be loaded", asked);
    }
}

Result<Done> run_window(Backend& backend, const ShellContext& context) {
    backend.context = &context;
    const auto local = local_app_data();
    if (!local) {
        report_failure(backend.shell.options, local.error().message);
        return pass_up(local);
    }
    const std::wstring folder = (local.value() / wide_from_utf8(data_folder)).wstring();
    backend.shell.placement_file = placement_file(backend.shell.options, local.value());
    SetCurrentProcessExplicitAppUserModelID(app_user_model_id);
    const std::optional<WindowPlacement> placement = placement_at_start(backend, context.window);
    auto made = make_window(backend, context.window, placement);
    if (!made) {
        report_failure(backend.shell.options, made.error().message);
        return pass_up(made);
    }
    HWND window = made.value();
    backend.window.store(window);
    ShowWindow(window, placement && placement->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    SetForegroundWindow(window);
    PostMessageW(window, drain_message, 0, 0);  // whatever was posted before the window existed

    const auto options = make_environment_options();
    const auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&backend](HRESULT result, ICoreWebView2Environment* environment) {
            return environment_created(backend, result, environment);
        });
    if (const HRESULT asked = backend.create_environment(nullptr, folder.c_str(), options.Get(), done.Get());
        FAILED(asked)) {
        fail_window(backend, "the WebView2 Runtime could not be started", asked);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (backend.failure) {
        report_failure(backend.shell.options, backend.failure->message);
        return *backend.failure;
    }
    return Done{};
}

}  // namespace korvo::shell
