// Running work whose recursion depth a file chooses on a stack that holds
// it, whatever stack the host gave its thread (C libraries default to
// 128 KiB; a host may ask for less).
#pragma once

#include <cstddef>
#include <type_traits>

namespace nimbal {

// The stack every call from the host into the core runs with at the least:
// the deepest model a file may hold (500 levels) takes the kernel's boolean
// a small part of it; the rest is for the hooks it calls.
inline constexpr std::size_t call_stack_bytes = 4u << 20;

// Stack bytes left to the calling thread below this frame; SIZE_MAX when
// the thread's stack cannot be told.
std::size_t stack_left();

// Runs run(arg) on a stack of twice `needed` bytes, the thread's own
// (mapped once per thread and kept for its next calls), on the same thread.
// What it throws reaches the caller.
void on_mapped_stack(std::size_t needed, void (*run)(void*), void* arg);

// Runs `body` on the calling thread with at least `needed` bytes of stack:
// in place when the thread has that much left, else on a stack mapped for
// it (calls nested in `body` then run in place). Either way it is the same
// thread (its locks, its thread-local state and the interpreter's state for
// it stay as they are); what `body` throws reaches the caller.
template <class F>
void with_stack(std::size_t needed, F&& body) {
  if (stack_left() >= needed) {
    body();
    return;
  }
  using Body = std::remove_reference_t<F>;
  on_mapped_stack(needed, [](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

}  // namespace nimbal
