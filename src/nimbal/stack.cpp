#include "nimbal/stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define NIMBAL_ASAN_FIBERS 1
#endif

namespace nimbal {

namespace {

// The lowest address of this thread's stack, asked once per thread.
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

struct Job {
  const std::function<void()>* body = nullptr;
  std::exception_ptr error;
  ucontext_t caller{};
#ifdef NIMBAL_ASAN_FIBERS
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
};

thread_local Job* current_job = nullptr;
// The floor of the stack with_stack mapped, while the thread runs on it.
thread_local std::uintptr_t mapped_floor = 0;

void run_job() {
  Job* job = current_job;
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &job->caller_bottom, &job->caller_size);
#endif
  try {
    (*job->body)();
  } catch (...) {
    job->error = std::current_exception();
  }
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, job->caller_bottom, job->caller_size);
#endif
  // Returning resumes job->caller (uc_link).
}

// A stack mapping with a guard page below it, unmapped on every path.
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
};

}  // namespace

std::size_t stack_left() {
  const std::uintptr_t floor = mapped_floor ? mapped_floor : stack_floor();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (floor == 0 || here <= floor) return SIZE_MAX;
  return here - floor;
}

void with_stack(std::size_t needed, const std::function<void()>& body) {
  if (stack_left() >= needed) {
    body();
    return;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  Mapping stack((2 * needed + 2 * page - 1) / page * page);
  Job job;
  job.body = &body;
  ucontext_t callee;
  if (getcontext(&callee) != 0) throw std::bad_alloc();
  callee.uc_stack.ss_sp = stack.base;
  callee.uc_stack.ss_size = stack.size;
  callee.uc_link = &job.caller;
  makecontext(&callee, &run_job, 0);
  Job* outer = current_job;
  const std::uintptr_t outer_floor = mapped_floor;
  current_job = &job;
  mapped_floor = reinterpret_cast<std::uintptr_t>(stack.base) + page;
#ifdef NIMBAL_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack.base, stack.size);
#endif
  const int swapped = swapcontext(&job.caller, &callee);
#ifdef NIMBAL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  current_job = outer;
  mapped_floor = outer_floor;
  if (swapped != 0) throw std::bad_alloc();
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace nimbal
