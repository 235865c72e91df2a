// Ctrl+C and Ctrl+Break in a Windows console: the first one only raises the flag; the handler then
// lets the next one (and closing the console) end the process the usual way.

#include "cli/interrupt.hpp"

#include <windows.h>

#include <atomic>

namespace korvo::cli {
namespace {

std::atomic<bool> requested{false};

BOOL WINAPI on_console_event(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && !requested.exchange(true)) {
        return TRUE;
    }
    return FALSE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    requested.store(false);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool interrupt_requested() {
    return requested.load();
}

}  // namespace korvo::cli
