#pragma once
// Runs one piece of work on a thread of its own with a chosen stack size and waits for it.

#include <cstddef>
#include <functional>

namespace korvo::shell {

// False when the thread cannot be created; the work has then not run.
bool run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

}  // namespace korvo::shell
