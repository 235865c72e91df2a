#pragma once
// The WebView2 backend: its Win32 window and WebView2 objects around the portable ShellState. One
// per process, created by start_backend before the window opens.

#include <atomic>
#include <optional>
#include <string>

#include "shell/shell.hpp"
#include "shell/shell_state.hpp"
#include "shell/webview2/com.hpp"

namespace korvo::shell {

// The loader's entry point, found in WebView2Loader.dll at run time.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct Backend {
    ShellState shell;
    bool com_started = false;
    HMODULE loader = nullptr;
    CreateEnvironmentFunction create_environment = nullptr;
    const ShellContext* context = nullptr;  // while the window runs
    std::atomic<HWND> window{nullptr};      // read by wake() on any thread
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;  // closed and released when the window goes
    ComPtr<ICoreWebView2> view;
    // The app's page is being loaded (at start, or again after its renderer ended) until its
    // navigation completes; a failed load then ends the window.
    bool loading_page = false;
    std::optional<UINT64> page_navigation;  // that load's navigation, once it has started
    bool restore_list = false;              // that load follows a renderer that ended: its list is handed back
    std::optional<Error> failure;           // why the window closed itself, if it did

    ~Backend();
};

// Ends the window with a failure that run_window returns; the first one is the one told.
void end_window(Backend& backend, const std::string& sentence);
// "what: the HRESULT's text"
void fail_window(Backend& backend, const std::string& what, HRESULT result);

// Loads the app's page into the view; a failure ends the window.
void load_page(Backend& backend);

// Hands the page the devices of the latest scan, which a renderer that ended took with it.
void restore_list(Backend& backend);

// Pieces of the window, one file each. Each fails the window, and answers false, when the view
// refuses a step.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();
bool install_page_scheme(Backend& backend);
bool install_navigation_guard(Backend& backend);
bool install_bridge(Backend& backend);  // loads the page once its script is in place

}  // namespace korvo::shell
