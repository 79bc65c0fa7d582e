// The interpreter lock given up and taken back by threads of the core, and
// a host thread's calls into the core, as the interpreter's exit sees them
// (see nimbal/host_threads.hpp): a thread that would take the lock while
// the interpreter finalizes stops for good instead of being unwound, and the
// process ends with the exit's own status.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "nimbal/host_threads.hpp"
#include "nimbal_py/common.hpp"

namespace nimbal::py {

// Whether the interpreter, which finalizes in the main thread, ends this
// thread when it takes the lock.
inline bool interpreter_ends_this_thread() {
  return (!Py_IsInitialized() || _Py_IsFinalizing()) && ::getpid() != static_cast<pid_t>(::syscall(SYS_gettid));
}

// A thread without the lock that needs it while the interpreter ends.
inline void stop_if_interpreter_ended() {
  if (interpreter_ends_this_thread() && !PyGILState_Check()) host_threads::stop_for_good();
}

inline PyThreadState* release_interpreter() {
  pyb::detail::get_internals();  // as pybind11's own release does
  host_threads::enter_unlocked();
  return PyEval_SaveThread();
}

inline void restore_interpreter(PyThreadState* state) {
  if (interpreter_ends_this_thread()) host_threads::stop_for_good();
  PyEval_RestoreThread(state);
  host_threads::leave_unlocked();
}

// The lock released for a scope (pybind11's gil_scoped_release, minding
// the interpreter's exit).
class Unlocked {
 public:
  Unlocked() : state_(release_interpreter()) {}
  ~Unlocked() { restore_interpreter(state_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  PyThreadState* state_;
};

// The lock taken for a scope from any thread (pybind11's
// gil_scoped_acquire, minding the interpreter's exit).
class Locked {
 public:
  Locked() = default;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  struct Check {
    Check() { stop_if_interpreter_ended(); }
  } check_;
  pyb::gil_scoped_acquire gil_;
};

// A call from the host into the core, for its duration.
class HostCall {
 public:
  HostCall() { host_threads::enter_call(); }
  ~HostCall() { host_threads::leave_call(); }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
};

}  // namespace nimbal::py
