#pragma once
// Ctrl+C and SIGTERM (on Windows Ctrl+C and Ctrl+Break) while a command waits: the first one only
// raises a flag that the waiting loop turns into a stop; the handler resets itself, so a second one
// ends the process the usual way. One implementation per system, under cli/<system>/.

namespace korvo::cli {

struct InterruptWatch {
    InterruptWatch();   // installs the handlers
    ~InterruptWatch();  // restores the default handling
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

bool interrupt_requested();

}  // namespace korvo::cli
