#pragma once
// The WebView2 backend's state. One per process, created by start_backend before the window opens.

#include <atomic>
#include <optional>
#include <string>

#include "shell/channels.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/shell.hpp"
#include "shell/webview2/com.hpp"

namespace korvo::shell {

// The loader's entry point, found in WebView2Loader.dll at run time.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct Backend {
    LaunchOptions options;
    std::string token;  // known only to the bridge script in the app's own page
    MainThreadQueue queue;
    ChannelRegistry channels;
    CommandHandler handler;
    DWORD thread = 0;  // the window's thread
    bool com_started = false;
    HMODULE loader = nullptr;
    CreateEnvironmentFunction create_environment = nullptr;
    const ShellContext* context = nullptr;  // while the window runs
    std::atomic<HWND> window{nullptr};      // read by wake() on any thread
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    std::optional<Error> failure;  // why the window closed itself, if it did

    ~Backend();
};

bool on_main_thread(const Backend& backend);

// Pieces of the window, one file each.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();
void install_page_scheme(Backend& backend);
void install_navigation_guard(Backend& backend);
void install_bridge(Backend& backend);

}  // namespace korvo::shell
