// The reader process (nimbal-reader): answers the host's requests (the
// frames of drulen_reader_protocol.hpp), each in a child forked for it.
#include "nimbal/services/drulen_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <Standard.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/kernel.hpp"
#include "nimbal/services/drulen_reader_protocol.hpp"

namespace nimbal::services::reader {

namespace {

int g_serve_fd = -1;
std::atomic<std::size_t> g_records{0};
// A kernel message may be sent from any of the pool's threads: frames go
// one at a time.
std::mutex g_send_mutex;

// Sends one frame to the host; ends the process where the host is gone.
void send_frame(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_send_mutex);
  if (g_serve_fd >= 0 && !send_all(g_serve_fd, bytes)) ::_exit(3);
}

void serve_log_sink(std::string_view logger, log::Level level, std::string_view message, std::exception_ptr) {
  if (g_serve_fd < 0 || ++g_records > kMaxRecords) return;
  send_frame(frame(frame_tag::log_record, static_cast<std::uint64_t>(level), std::string(logger), std::string(message)));
}

bool serve_log_enabled(std::string_view, log::Level) { return g_records < kMaxRecords; }

// Answers the test build's requests; null in the production reader.
TestRequests g_test_requests = nullptr;

Outcome dispatch(Request kind, const std::string& a, const std::string& b) {
  switch (kind) {
    case Request::read_step_file:
    case Request::read_iges_file:
    case Request::read_step_buffer:
    case Request::read_native_buffer: return serve_read(kind, a, b);
    case Request::fillet:
    case Request::fillet_of_valid:
    case Request::corner_round: return serve_operation(kind, a, b);
    default: break;
  }
  if (Outcome o; g_test_requests && g_test_requests(kind, a, b, o)) return o;
  return failed("unknown request");
}

}  // namespace

// The spawn gave the process default dispositions and an empty mask, so
// SIGALRM ends it.
TimeLimit::TimeLimit(unsigned seconds) : armed_(g_serve_fd >= 0) {
  if (armed_) ::alarm(std::max(1u, seconds));
}

TimeLimit::~TimeLimit() {
  if (armed_) ::alarm(0);
}

namespace {

// One request answered on `fd`, in the process that runs this, into `o`,
// which the caller leaves to the process's end.
bool answer(int fd, char tag, const std::string& a, const std::string& b, Outcome& o) {
  g_records = 0;
  try {
    o = dispatch(static_cast<Request>(tag), a, b);
  } catch (const Standard_Failure& f) {
    o = failed(kernel::failure_text(f));
  } catch (const std::exception& e) {
    o = failed(e.what());
  }
  std::string payload = o.error;
  if (o.kind == Outcome::Kind::shape && !o.sent_ahead) {
    try {
      payload = shape_bytes(o.shape);
    } catch (const Standard_Failure& f) {
      o.kind = Outcome::Kind::error;
      payload = kernel::failure_text(f);
    } catch (const std::exception& e) {
      o.kind = Outcome::Kind::error;
      payload = e.what();
    }
  }
  std::uint64_t head = static_cast<std::uint64_t>(o.kind);
  if (o.kind == Outcome::Kind::shape) {
    if (o.checked) head |= kChecked;
    if (o.sent_ahead) head |= kSentAhead;
  }
  std::lock_guard<std::mutex> lock(g_send_mutex);
  return send_all(fd, frame(frame_tag::answer, head, payload, std::string()));
}

}  // namespace

bool send_ahead(const TopoDS_Shape& shape) {
  if (g_serve_fd < 0) return false;
  const std::optional<std::string> bytes = written_bytes(shape);
  return bytes && send_ahead(*bytes);
}

bool send_ahead(const std::string& bytes) {
  if (g_serve_fd < 0) return false;
  send_frame(frame(frame_tag::sent_ahead, 0, bytes, std::string()));
  return true;
}

namespace {

// A child's status when the host closed its end instead of sending a request.
constexpr int kHungUp = 5;

// Which child reads the next request: the one that holds the pipe's byte.
struct Baton {
  int fd[2] = {-1, -1};
  bool open() { return ::pipe(fd) == 0 && pass(); }
  bool take() {
    char token;
    ssize_t n;
    do n = ::read(fd[0], &token, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
  }
  bool pass() {
    ssize_t n;
    do n = ::write(fd[1], "", 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
  }
};

// A request's readers and builders allocate and free large blocks over and
// over. By default the C library maps each large block afresh and hands
// freed memory back, and the first touch of every fresh page costs a fault:
// a three-edge fillet of a 29-face part took 15 ms in a child against 6 ms
// in a warm process, 12 ms with this. A child ends after one request: what
// it frees stays with it, and blocks up to 32 MB come from its heap.
void keep_freed_memory() {
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

// A forked child has none of the libraries' pages in its page table until
// it touches them, and copies each page it shares with this process the
// first time it writes it; the memory its allocators take is in pages
// touched for the first time. Each such fault costs microseconds, and a
// request takes hundreds: a fillet of a box's edges took 520 (the read of
// its operand 68, the build 220, the check 230) and ran 1.3 ms slower than
// in a warm process. While a child waits for its turn and its request it
// does that work ahead, a piece at a time, and stops as soon as what it
// waits for is there: it maps the pages of code and read-only data the
// requests before it ran, copies the pages they wrote of those it shares
// with this process, then takes blocks of the kernel's allocator and of
// the C library's heap and touches them; freed, the blocks stay with the
// allocators for the request.
//
// Which pages, each child learns from those before it: of the code and
// read-only data (20,000 pages) a request runs a quarter, and mapping them
// all took 4 ms, copying all the shared pages 2 ms, which the next request,
// back to back, did not leave. Once its answer is sent, a child records in
// a map shared by all children of this process the code pages it has
// mapped (those it ran and their neighbours the system mapped with them)
// and the shared pages it has copied; the next children do those.
struct WarmPlan {
  // Pages of one mapping, numbered in the shared map from `first`.
  struct Run {
    char* at;
    std::size_t pages;
    std::size_t first;
  };
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kPiecePages = 256;
  // One bit for each page; pages beyond are never done ahead.
  static constexpr std::size_t kMapPages = std::size_t(1) << 20;
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");

  std::vector<Run> code;    // the read-only mappings of files
  std::vector<Run> shared;  // the writable private pages in memory, shared with children
  std::atomic<std::uint64_t>* hot = nullptr;  // kMapPages bits, shared with children

  // This process's mappings; null where it cannot read them or share a map.
  static std::unique_ptr<WarmPlan> of_this_process() {
    void* map = ::mmap(nullptr, kMapPages / 8, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
      ::munmap(map, kMapPages / 8);
      return nullptr;
    }
    auto plan = std::make_unique<WarmPlan>();
    plan->hot = static_cast<std::atomic<std::uint64_t>*>(map);
    std::vector<std::pair<char*, std::size_t>> writable;
    std::size_t index = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
      unsigned long lo = 0, hi = 0, inode = 0;
      char perms[5] = {};
      if (std::sscanf(line, "%lx-%lx %4s %*s %*s %lu", &lo, &hi, perms, &inode) != 4 || perms[0] != 'r') continue;
      char* at = reinterpret_cast<char*>(lo);
      const std::size_t pages = (hi - lo) / kPage;
      if (perms[1] != 'w' && inode != 0) {
        plan->code.push_back({at, pages, index});
        index += pages;
      } else if (perms[1] == 'w' && perms[3] == 'p') {
        writable.emplace_back(at, pages);
      }
    }
    std::fclose(maps);
    // Read whole first: the map of a mapping changes as the vectors grow.
    for (const auto& [at, pages] : writable) plan->add_in_memory(at, pages, index);
    return plan;
  }

  bool is_hot(std::size_t page) const {
    return page < kMapPages && (hot[page / 64].load(std::memory_order_relaxed) >> (page % 64) & 1);
  }

  // Marks the code pages this process has mapped and the shared pages it
  // has copied (its own alone, no longer shared).
  // A hint only: where memory is short, what was recorded stands.
  void record_done() const noexcept {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    constexpr std::uint64_t kPresent = std::uint64_t(1) << 63, kExclusive = std::uint64_t(1) << 56;
    try {
      record(fd, code, kPresent);
      record(fd, shared, kPresent | kExclusive);
    } catch (const std::exception&) {
    }
    ::close(fd);
  }

 private:
  void record(int fd, const std::vector<Run>& runs, std::uint64_t bits) const {
    std::vector<std::uint64_t> entries;
    for (const Run& run : runs) {
      if (run.first >= kMapPages) break;
      const std::size_t pages = std::min(run.pages, kMapPages - run.first);
      entries.resize(pages);
      const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(run.at) / kPage * 8);
      if (::pread(fd, entries.data(), pages * 8, at) != static_cast<ssize_t>(pages * 8)) continue;
      for (std::size_t i = 0; i < pages; ++i) {
        if ((entries[i] & bits) != bits) continue;
        const std::size_t page = run.first + i;
        hot[page / 64].fetch_or(std::uint64_t(1) << (page % 64), std::memory_order_relaxed);
      }
    }
  }

  // The runs of pages of a writable private mapping that are in memory:
  // those this process touched, which a child shares until it writes them.
  // A mapping larger than the map can number is a reservation (a
  // sanitizer's shadow: terabytes), not memory written.
  void add_in_memory(char* at, std::size_t pages, std::size_t& index) {
    if (pages > kMapPages) return;
    std::vector<unsigned char> in(pages);
    if (in.empty() || ::mincore(at, pages * kPage, in.data()) != 0) return;
    for (std::size_t i = 0; i < pages;) {
      if (!(in[i] & 1)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < pages && (in[j] & 1)) ++j;
      shared.push_back({at + i * kPage, j - i, index});
      index += j - i;
      i = j;
    }
  }
};

// This process's plan; made before the first fork, never freed (children
// use it until they end).
const WarmPlan* g_warm_plan = nullptr;

class Warmth {
 public:
  explicit Warmth(const WarmPlan* plan) noexcept : plan_(plan) {
    try {
      kernel_blocks_.reserve(kLargeBlocks);
      heap_blocks_.reserve(kHeapBlocks);
    } catch (...) {
      short_of_memory_ = true;
    }
  }

  // Does the next pieces of the work until `fd` is readable or none is left.
  void until_readable(int fd) {
    for (;;) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 0) != 0 || !step()) return;
    }
  }

  // The last taken lies next to the heap's top: freed first, each joins it.
  void release() {
    for (auto b = kernel_blocks_.rbegin(); b != kernel_blocks_.rend(); ++b) Standard::Free(*b);
    for (auto b = heap_blocks_.rbegin(); b != heap_blocks_.rend(); ++b) std::free(*b);
    kernel_blocks_.clear();
    heap_blocks_.clear();
  }

 private:
  static constexpr std::size_t kPage = WarmPlan::kPage;
  // The kernel's scalable allocator keeps freed large blocks for large
  // requests of any size, up to a bound: 2 MB of them took the faults of an
  // IGES transfer from 210 to 43; 4 MB did no better (57; 169 in blocks of
  // 10 KB: freed all at once, beyond the bound it hands them back). Small
  // blocks are not warmed: 16 MB of them saved few faults, and freeing them
  // took 1-2 ms, which a request that came before the warming ended waited
  // for.
  static constexpr std::size_t kLargeBlock = std::size_t(12) << 10;
  static constexpr std::size_t kLargeBlocks = (std::size_t(2) << 20) / kLargeBlock;
  // 4 MB of the C library's heap took an IGES transfer's faults from 84 to
  // 59; 16 MB did no better.
  static constexpr std::size_t kHeapBlock = std::size_t(256) << 10;
  static constexpr std::size_t kHeapBlocks = (std::size_t(4) << 20) / kHeapBlock;

  // One piece of the work; false once there is none left.
  bool step() noexcept {
    if (finished_) {
      return false;
    } else if (plan_ != nullptr && code_ < plan_->code.size()) {
      do_hot(plan_->code, code_, MADV_POPULATE_READ);
    } else if (plan_ != nullptr && shared_ < plan_->shared.size()) {
      do_hot(plan_->shared, shared_, MADV_POPULATE_WRITE);
    } else if (!short_of_memory_ && kernel_blocks_.size() < kLargeBlocks) {
      void* block = nullptr;
      try {
        block = Standard::Allocate(kLargeBlock);
      } catch (...) {
      }
      hold(block, kernel_blocks_, kLargeBlock);
    } else if (!short_of_memory_ && heap_blocks_.size() < kHeapBlocks) {
      hold(std::malloc(kHeapBlock), heap_blocks_, kHeapBlock);
    } else {
      // Freed now rather than when the request comes, which then waits for
      // it.
      release();
      finished_ = true;
      return false;
    }
    return true;
  }

  // Maps (or copies) the hot pages of the next piece of runs[run]; a kernel
  // without the advice leaves the faults to come as before.
  void do_hot(const std::vector<WarmPlan::Run>& runs, std::size_t& run, int advice) {
    const WarmPlan::Run& r = runs[run];
    const std::size_t end = std::min(r.pages, offset_ + WarmPlan::kPiecePages);
    for (std::size_t i = offset_; i < end;) {
      if (!plan_->is_hot(r.first + i)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < end && plan_->is_hot(r.first + j)) ++j;
      ::madvise(r.at + i * kPage, (j - i) * kPage, advice);
      i = j;
    }
    offset_ = end;
    if (offset_ == r.pages) {
      ++run;
      offset_ = 0;
    }
  }

  // Touches `block` and holds it until release; where memory is short
  // (null) the allocators are warmed no further.
  void hold(void* block, std::vector<void*>& held, std::size_t size) noexcept {
    if (block == nullptr) {
      short_of_memory_ = true;
      return;
    }
    held.push_back(block);  // reserved: does not throw
    touch(block, size);
  }

  static void touch(void* block, std::size_t size) {
    auto* bytes = static_cast<volatile char*>(block);
    for (std::size_t i = 0; i < size; i += kPage) bytes[i] = 0;
  }

  const WarmPlan* plan_;
  std::size_t code_ = 0, shared_ = 0, offset_ = 0;
  bool finished_ = false, short_of_memory_ = false;
  std::vector<void*> kernel_blocks_;
  std::vector<void*> heap_blocks_;
};

// A child's whole life: waits for its turn, answers one request, passes the
// turn on once its answer is sent.
[[noreturn]] void serve_in_child(int fd, Baton& baton, pid_t server) {
  // Ends with the serving process (which the host kills to stop a request).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server) ::_exit(4);
  // While the child before serves: its checks then find the pool running.
  kernel::start_own_pool();
  keep_freed_memory();
  Warmth warmth(g_warm_plan);
  warmth.until_readable(baton.fd[0]);
  if (!baton.take()) ::_exit(4);
  warmth.until_readable(fd);
  warmth.release();
  Frame f;
  if (!read_frame(fd, f)) ::_exit(kHungUp);
  // What the request used is freed with the process, not one by one: the
  // outcome outlives the turn's pass (freeing a large shape took 3 ms the
  // next request waited for).
  Outcome o;
  const bool sent = answer(fd, f.tag, f.a, f.b, o);
  const bool passed = sent && baton.pass();
  if (passed && g_warm_plan != nullptr) g_warm_plan->record_done();
  ::_exit(passed ? 0 : 3);
}

// Ends this process the way `status` says a child ended, so the host reads
// the same end (a crash's signal, the time limit's SIGALRM).
[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
}

struct Child {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has ended
};

// Forks a child that serves one request; none where it could not.
std::optional<Child> fork_child(int fd, Baton& baton, pid_t self) {
  const pid_t pid = ::fork();
  if (pid == 0) serve_in_child(fd, baton, self);
  if (pid < 0) return std::nullopt;
  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {  // our own child, not yet reaped: its number is still its own
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return Child{pid, pidfd};
}

// Waits until a child ends (taken off `children`, its wait status in
// `status`) or the host's end of `fd` closes (false). The socket hangs up
// once no descriptor of the host's side is open, whether the host closed it
// or ended: the child waiting for a request sees that too, and a child at
// work ends by its death signal when this process returns.
bool wait_for_child(int fd, std::deque<Child>& children, int& status) {
  for (;;) {
    std::vector<pollfd> pfd{{fd, 0, 0}};  // no events asked: its hang-up alone
    for (const Child& c : children) pfd.push_back({c.pidfd, POLLIN, 0});
    if (::poll(pfd.data(), pfd.size(), -1) < 0) {
      if (errno == EINTR) continue;
      end_as(0x300);
    }
    // An ended child first: its end (a crash) is what the host reads.
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (pfd[i + 1].revents == 0) continue;
      const Child c = children[i];
      pid_t r;
      do r = ::waitpid(c.pid, &status, 0);
      while (r < 0 && errno == EINTR);
      ::close(c.pidfd);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      if (r != c.pid) end_as(0x300);
      return true;
    }
    if (pfd[0].revents != 0) return false;
  }
}

}  // namespace

int serve(int fd, TestRequests test_requests) {
  g_serve_fd = fd;
  g_test_requests = test_requests;
  log::set_sink(&serve_log_sink, &serve_log_enabled);
  kernel::route_kernel_messages();
  // Each request runs in a child forked from this process, which has read
  // nothing: the kernel's readers keep state from one file to the next
  // (a damaged file read after another gives another shape than when read
  // first), so the same bytes must meet the same state every time. This
  // process runs no kernel work but the formats' setup, which holds nothing
  // of a file, and starts no thread, so the fork is safe, and it costs a
  // copy of page tables, not a new executable.
  prepare_reads();
  try {
    g_warm_plan = WarmPlan::of_this_process().release();
  } catch (const std::exception&) {
    // no plan: the children warm their allocators only
  }
  const pid_t self = ::getpid();
  Baton baton;
  if (!baton.open()) return 3;
  // The next child is forked while the one before serves, and reads its
  // request once the one before has answered: neither the fork nor the end
  // of the child before is paid while the host waits, and this process
  // never holds a request's bytes.
  std::deque<Child> children;
  for (;;) {
    while (children.size() < 2) {
      if (std::optional<Child> child = fork_child(fd, baton, self)) {
        children.push_back(*child);
        continue;
      }
      if (!children.empty()) break;  // tried again once that one ends
      // No child to answer: the next request is read here and failed.
      const int why = errno;
      Frame f;
      if (!baton.take() || !read_frame(fd, f)) return 0;
      if (!send_all(fd, frame(frame_tag::answer, static_cast<std::uint64_t>(Outcome::Kind::error),
                              std::string("could not start a reader: ") + std::strerror(why), std::string())) ||
          !baton.pass())
        return 3;
    }
    // Whichever child ends: the one that takes the baton first serves, and
    // a child still starting its pool can be overtaken by the next.
    int status = 0;
    if (!wait_for_child(fd, children, status)) return 0;
    // Ending here ends the child that waits too (its death signal).
    if (WIFEXITED(status) && WEXITSTATUS(status) == kHungUp) return 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) end_as(status);
  }
}

}  // namespace nimbal::services::reader
