#include "cli/console.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

namespace korvo::cli {
namespace {

// The console belongs to the shell that started the program: what is changed is put back at exit.
UINT previous_code_page = 0;
DWORD previous_error_mode = 0;
bool error_mode_changed = false;

void restore_console() {
    if (previous_code_page != 0) {
        SetConsoleOutputCP(previous_code_page);
    }
    if (error_mode_changed) {
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), previous_error_mode);
    }
}

}  // namespace

std::vector<std::string> command_line(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_from_wide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

void prepare_console() {
    previous_code_page = GetConsoleOutputCP();
    if (previous_code_page != 0) {
        SetConsoleOutputCP(CP_UTF8);
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(error, &previous_error_mode) != 0) {
        error_mode_changed = SetConsoleMode(error, previous_error_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
    std::atexit(restore_console);
}

bool stderr_is_terminal() {
    // Only a console that takes escape sequences: a redirected stderr has no console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace korvo::cli
