#include "nimbal/host_threads.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <pthread.h>
#include <unistd.h>

// The C library's own registration of cleanup routines that pthread_exit
// runs as it unwinds, exported but declared for C without exceptions only.
extern "C" {
void _pthread_cleanup_push(struct _pthread_cleanup_buffer* buffer, void (*routine)(void*), void* arg);
void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* buffer, int execute);
}

namespace nimbal::host_threads {

namespace {

std::atomic<int> g_inside{0};

void stop_on_exit(void*) { stop_for_good(); }

// The routine is run before the first frame is unwound because its buffer
// is not on the thread's stack: pthread_exit runs such routines when the
// unwinding passes their buffer's address.
thread_local std::unique_ptr<_pthread_cleanup_buffer> t_buffer;
thread_local int t_depth = 0;

void exit_early_while_inside(int status, void*) {
  if (g_inside.load() == 0) return;
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

void enter_call() {
  if (t_depth++ > 0) return;
  if (!t_buffer) t_buffer = std::make_unique<_pthread_cleanup_buffer>();
  _pthread_cleanup_push(t_buffer.get(), &stop_on_exit, nullptr);
}

void leave_call() {
  if (--t_depth == 0) _pthread_cleanup_pop(t_buffer.get(), 0);
}

void enter_unlocked() { g_inside.fetch_add(1); }
void leave_unlocked() { g_inside.fetch_sub(1); }

void stop_for_good() {
  g_inside.fetch_add(1);
  for (;;) ::pause();
}

void end_exit_early_while_inside() { ::on_exit(&exit_early_while_inside, nullptr); }

}  // namespace nimbal::host_threads
