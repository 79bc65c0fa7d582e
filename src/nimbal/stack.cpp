#include "nimbal/stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define NIMBAL_ASAN_FIBERS 1
#endif

namespace nimbal {

namespace {

// The lowest address of this thread's own stack, asked once per thread.
std::uintptr_t stack_floor() {
  thread_local std::uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return got == 0 ? reinterpret_cast<std::uintptr_t>(low) : std::uintptr_t{0};
  }();
  return floor;
}

// A stack mapping with a guard page below it; pages are only backed once
// touched.
struct Mapping {
  void* base = MAP_FAILED;
  std::size_t size = 0;
  explicit Mapping(std::size_t bytes) : size(bytes) {
    base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    mprotect(base, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
  }
  ~Mapping() { munmap(base, size); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  std::uintptr_t floor() const {
    return reinterpret_cast<std::uintptr_t>(base) + static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }
};

struct Job {
  void (*run)(void*) = nullptr;
  void* arg = nullptr;
  std::exception_ptr error;
  ucontext_t caller{};
#ifdef NIMBAL_ASAN_FIBERS
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
};

thread_local Job* current_job = nullptr;
// The floor of the mapped stack while the thread runs on it.
thread_local std::uintptr_t mapped_floor = 0;
// The thread's mapped stack, kept for its next calls; freed with the thread.
thread_local std::unique_ptr<Mapping> kept;

void run_job() {
  Job* job = current_job;
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &job->caller_bottom, &job->caller_size);
#endif
  try {
    job->run(job->arg);
  } catch (...) {
    job->error = std::current_exception();
  }
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, job->caller_bottom, job->caller_size);
#endif
  // Returning resumes job->caller (uc_link).
}

// getcontext and swapcontext return twice: kept apart, so that no local of
// the caller's lives across them.
[[gnu::noinline]] bool prepare(ucontext_t& callee, const Mapping& stack, Job& job) {
  if (getcontext(&callee) != 0) return false;
  callee.uc_stack.ss_sp = stack.base;
  callee.uc_stack.ss_size = stack.size;
  callee.uc_link = &job.caller;
  makecontext(&callee, &run_job, 0);
  return true;
}

[[gnu::noinline]] bool switch_to(ucontext_t& callee, Job& job) { return swapcontext(&job.caller, &callee) == 0; }

}  // namespace

std::size_t stack_left() {
  const std::uintptr_t floor = mapped_floor ? mapped_floor : stack_floor();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (floor == 0 || here <= floor) return SIZE_MAX;
  return here - floor;
}

void on_mapped_stack(std::size_t needed, void (*run)(void*), void* arg) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = (2 * needed + 2 * page - 1) / page * page;
  // The kept stack serves when the thread is not running on it already (a
  // call nested that deep maps one of its own).
  std::unique_ptr<Mapping> own;
  Mapping* stack = nullptr;
  if (!mapped_floor && kept && kept->size >= size) {
    stack = kept.get();
  } else {
    own = std::make_unique<Mapping>(size);
    stack = own.get();
  }
  Job job;
  job.run = run;
  job.arg = arg;
  ucontext_t callee;
  if (!prepare(callee, *stack, job)) throw std::bad_alloc();
  Job* outer = current_job;
  const std::uintptr_t outer_floor = mapped_floor;
  current_job = &job;
  mapped_floor = stack->floor();
#ifdef NIMBAL_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack->base, stack->size);
#endif
  const bool swapped = switch_to(callee, job);
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  current_job = outer;
  mapped_floor = outer_floor;
  if (own && !outer_floor && !kept) kept = std::move(own);
  if (!swapped) throw std::bad_alloc();
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace nimbal
