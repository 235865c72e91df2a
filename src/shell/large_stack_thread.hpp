#pragma once
// Runs one piece of work on a thread of its own with a chosen stack size and waits for it.
//
// Start-up builds the application context on such a thread with 8 MiB of stack. The build itself
// is shallow today (copies of texts, the content policy, the icons' brotli decoding, which works on
// the heap); the thread is there so that start-up runs with the same stack on every system: Linux
// gives the main thread 8 MiB, Windows only the 1 MiB its linker reserves. It costs one thread
// created and joined once, before the window opens.

#include <cstddef>
#include <functional>

namespace korvo::shell {

// False when the thread cannot be created; the work has then not run.
bool run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

}  // namespace korvo::shell
