// Running work whose recursion depth a file chooses on a stack that holds
// it, whatever stack the host gave its thread (C libraries default to
// 128 KiB; a host may ask for less).
#pragma once

#include <cstddef>
#include <functional>

namespace nimbal {

// Stack bytes left to the calling thread below this frame; SIZE_MAX when
// the thread's stack cannot be told.
std::size_t stack_left();

// Runs `body` on the calling thread with at least `needed` bytes of stack:
// in place when the thread has that much left, else on a stack of that size
// mapped for the call. Either way it is the same thread (its locks, its
// thread-local state and the interpreter's state for it stay as they are);
// what `body` throws reaches the caller.
void with_stack(std::size_t needed, const std::function<void()>& body);

}  // namespace nimbal
