#pragma once
// Ctrl+C and SIGTERM while a command waits: the first one only raises a flag that the waiting loop
// turns into a stop; the handler resets itself, so a second one ends the process the usual way.

namespace korvo::cli {

struct InterruptWatch {
    InterruptWatch();   // installs the handlers for SIGINT and SIGTERM
    ~InterruptWatch();  // restores the default handling
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

bool interrupt_requested();

}  // namespace korvo::cli
