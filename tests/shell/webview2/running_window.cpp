// Stands in for a running scanner: a hidden top-level window of the scanner's window class, which
// the installer looks for. It writes the file named by its argument once the window exists and
// ends after a bounded time (or when its window is closed).

#include <windows.h>

#include <cstdio>

namespace {

constexpr wchar_t window_class[] = L"Korvo37IpScanner";
constexpr UINT lifetime_ms = 120'000;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER || message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void say_ready(const char* path) {
    if (FILE* ready = std::fopen(path, "w")) {
        std::fclose(ready);
    }
}

int main(int argc, char** argv) {
    WNDCLASSW kind{};
    kind.lpfnWndProc = procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = window_class;
    RegisterClassW(&kind);
    HWND window = CreateWindowExW(0, window_class, L"Korvo 37 IP Scanner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, kind.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    SetTimer(window, 1, lifetime_ms, nullptr);
    if (argc > 1) {
        say_ready(argv[1]);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
