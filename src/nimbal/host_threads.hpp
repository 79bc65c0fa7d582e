// The host's threads inside the core, as the host's exit sees them.
//
// An interpreter that finalizes ends its other threads by unwinding their
// stacks (pthread_exit) when they next take its lock. Unwinding our frames
// then runs their cleanups, which touch host objects without the lock, or
// reaches a frame that may not throw, and the process aborts. A thread
// inside a call of the core stops for good instead, before any frame is
// unwound; and the process's exit does not destroy the libraries' static
// objects under threads that are still inside.
#pragma once

namespace nimbal::host_threads {

// A call from the host into the core begins and ends (nested calls count
// once). Between the two, the thread's end by pthread_exit stops it for good.
void enter_call();
void leave_call();

// A thread runs in the core without the embedding layer's lock, and goes
// back to it.
void enter_unlocked();
void leave_unlocked();

// Stops the calling thread for good; it counts as inside from then on.
[[noreturn]] void stop_for_good();

// From now on, the process's exit ends the process at once with the exit's
// own status while a thread is inside the core (running without the lock, or
// stopped for good). The embedding layer calls it at the end of its own
// shutdown, so that it runs before every exit handler registered earlier.
void end_exit_early_while_inside();

}  // namespace nimbal::host_threads
