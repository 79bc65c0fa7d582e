// The host's side of the reader process: starting processes, leasing them to
// callers, sending requests and reading their answers (the frames of
// drulen_reader_protocol.hpp). The process is spawned, never forked: a fork
// of a threaded host inherits locks other threads held (the kernel's
// error-handler mutex among them) and costs what the host weighs.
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
#include <sstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// This C library's header declares its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <BinTools.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/errors.hpp"
#include "nimbal/kernel.hpp"
#include "nimbal/services/drulen_reader_protocol.hpp"

extern char** environ;

namespace nimbal::services::reader {

namespace {

// ---- the executable ----

std::string directory_of_this_library() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&directory_of_this_library), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!::realpath(info.dli_fname, resolved)) return {};
  std::string path(resolved);
  return path.substr(0, path.rfind('/'));
}

// Found beside this library, in the build tree as in an installed package;
// resolved at load, before the host can change its directory.
const std::string g_executable = directory_of_this_library() + "/nimbal-reader";

// The test build's reader, which alone answers the test requests; tests name
// it. Set before the first test request, never changed after.
std::string g_test_executable;

bool is_test_request(Request kind) { return kind == Request::sleep || kind == Request::sent_ahead; }

struct Process {
  pid_t pid = -1;
  int fd = -1;
  // The process itself, not its number: a host that reaps its children
  // (SIGCHLD ignored, its own waitpid(-1)) may have reaped it, and the
  // number may name another process since.
  int pidfd = -1;
  pid_t owner = 0;  // the host process that spawned it (a fork of the host owns none)
  bool testing = false;  // the test build's reader
  std::chrono::steady_clock::time_point idle_since{};
};

std::string spawn_error(const char* what, int err) {
  return std::string("could not start the reader process: ") + what + ": " + std::strerror(err);
}

// The host's environment, with the kernel's allocator set to its scalable
// one unless the host chose one: the reader's checks run on every core, and
// with the C library's allocator the transfer after them ran slower. Under
// the address sanitizer the kernel keeps the allocator the sanitizer sees.
// Symbols are bound when the process starts: each request's child is forked
// from a process that never called the kernel's operations, and would bind
// again, in every request, each function it calls.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kScalableAllocator = false;
#else
constexpr bool kScalableAllocator = true;
#endif

std::vector<char*> reader_environment() {
  std::vector<char*> env;
  bool chosen = false, bound = false;
  for (char** e = environ; *e; ++e) {
    chosen = chosen || std::strncmp(*e, "MMGT_OPT=", 9) == 0;
    bound = bound || std::strncmp(*e, "LD_BIND_NOW=", 12) == 0;
    env.push_back(*e);
  }
  static char scalable[] = "MMGT_OPT=2";
  static char bind_now[] = "LD_BIND_NOW=1";
  if (kScalableAllocator && !chosen) env.push_back(scalable);
  if (!bound) env.push_back(bind_now);
  env.push_back(nullptr);
  return env;
}

// Spawns one process on the calling thread; throws the reason it could not.
// The process learns of the host's end from its socket, whose host side
// only this process holds (close-on-exec; a fork of the host closes its
// copies), so no thread of the host need outlive the call.
Process spawn_now(bool testing) {
  const std::string& executable = testing ? g_test_executable : g_executable;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    throw kernel::KernelError(spawn_error("socketpair", errno));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // The request socket as descriptor 3; the kernel's printouts go nowhere;
  // nothing else of the host's is inherited.
  ::posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // Default dispositions and no blocked signal, whatever the host set; its
  // own process group, so a terminal's Ctrl-C reaches the host only, which
  // decides.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv{const_cast<char*>(executable.c_str()), nullptr};
  pid_t pid = -1;
  std::vector<char*> env = reader_environment();
  int err = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (err != 0) {
    ::close(sv[0]);
    throw kernel::KernelError(spawn_error(executable.c_str(), err));
  }
  Process p{pid, sv[0], ::pidfd_open(pid, 0), ::getpid(), testing};
  // The number named our process when the descriptor was taken if the
  // process still holds its end of the socket now.
  pollfd pfd{p.fd, POLLIN, 0};
  if (p.pidfd < 0 || ::poll(&pfd, 1, 0) != 0) {
    const int why = p.pidfd < 0 ? errno : ECHILD;
    if (p.pidfd >= 0) {
      siginfo_t info{};
      ::waitid(P_PIDFD, static_cast<id_t>(p.pidfd), &info, WEXITED | WNOHANG);
      ::close(p.pidfd);
    }
    ::close(p.fd);
    throw kernel::KernelError(spawn_error("the process ended at once", why));
  }
  return p;
}

std::mutex g_pool_mutex;
std::vector<Process> g_idle;
// The processes leased now: a fork of the host closes their descriptors too.
std::vector<Process> g_leased;
// Enough for the host's concurrent callers; more are closed after use.
constexpr std::size_t kMaxIdle = 8;
// Idle processes beyond the most recently used one are closed once idle
// this long (a reader holds memory doing nothing).
std::atomic<double> g_idle_seconds{30.0};

// Kills and reaps our process through its descriptor; its wait status, or
// -1 when the host reaped it first. Never by number: that may be another
// process's by now.
int stop(const Process& p) {
  ::close(p.fd);
  if (p.owner != ::getpid()) {  // another process's child
    ::close(p.pidfd);
    return -1;
  }
  ::pidfd_send_signal(p.pidfd, SIGKILL, nullptr, 0);
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PIDFD, static_cast<id_t>(p.pidfd), &info, WEXITED);
  while (r < 0 && errno == EINTR);
  ::close(p.pidfd);
  // A host that reaps every child itself leaves no status.
  if (r < 0 || info.si_pid == 0) return -1;
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return info.si_status & 0x7f;  // killed, or dumped core
}

// Closes the idle processes that have waited too long (the newest always
// stays). No thread of the host watches the pool: this runs whenever a
// caller takes a process, gives one back or looks at the pool.
void close_stale_idle() {
  std::vector<Process> stale;
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    if (g_idle.size() <= 1) return;
    const auto limit = std::chrono::duration<double>(g_idle_seconds.load());
    const auto now = std::chrono::steady_clock::now();
    // Oldest first; the last is the newest.
    auto keep = std::stable_partition(g_idle.begin(), g_idle.end() - 1,
                                      [&](const Process& p) { return now - p.idle_since < limit; });
    stale.assign(keep, g_idle.end() - 1);
    g_idle.erase(keep, g_idle.end() - 1);
  }
  for (const Process& p : stale) stop(p);
}

// A forked child reads as a fresh process does: the parent's processes are
// the parent's (their descriptors are closed in the child, which would
// otherwise keep them from learning of the parent's end; the processes are
// left alone), and the lock is taken around the fork so the child's copies
// are consistent.
void before_fork() { g_pool_mutex.lock(); }

void after_fork_in_parent() { g_pool_mutex.unlock(); }

void after_fork_in_child() {
  for (const auto* pool : {&g_idle, &g_leased})
    for (const Process& p : *pool) {
      ::close(p.fd);
      ::close(p.pidfd);
    }
  g_idle.clear();
  g_leased.clear();
  g_pool_mutex.unlock();
}

const bool g_fork_handlers = ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;

Process acquire(bool testing) {
  close_stale_idle();
  Process p;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    for (auto it = g_idle.end(); !found && it != g_idle.begin();) {
      --it;
      if (it->testing != testing) continue;
      Process q = *it;
      it = g_idle.erase(it);
      if (q.owner != ::getpid()) {
        ::close(q.fd);
        ::close(q.pidfd);
        continue;
      }
      // An idle process has nothing to say. One that hung up ended after its
      // last answer (killed, or crashed freeing what it used); one that
      // speaks unasked is out of step. Either would fail a request that is
      // not at fault. One that ended may not have hung up yet (a child of it
      // may still hold the socket): its end is asked of its pidfd too.
      pollfd pfd[2] = {{q.fd, POLLIN, 0}, {q.pidfd, POLLIN, 0}};
      if (::poll(pfd, 2, 0) == 0) {
        p = q;
        found = true;
      } else {
        stop(q);
      }
    }
    // Spawned under the lock a fork takes: a fork of the host never holds
    // the host's side of a socket that is not yet on the lists.
    if (!found) p = spawn_now(testing);
    g_leased.push_back(p);
  }
  return p;
}

// Takes `p` off the leased list, under the pool's lock.
void erase_leased(const Process& p) {
  g_leased.erase(std::remove_if(g_leased.begin(), g_leased.end(), [&](const Process& q) { return q.pid == p.pid; }),
                 g_leased.end());
}

// Takes `p` off the leased list: before its descriptors are closed, so a
// fork never closes a number that names something else by then.
void unlease(const Process& p) {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  erase_leased(p);
}

void release(Process p) {
  p.idle_since = std::chrono::steady_clock::now();
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    erase_leased(p);  // and on the idle list at once: a fork closes it either way
    if (g_idle.size() < kMaxIdle) {
      g_idle.push_back(p);
      kept = true;
    }
  }
  if (!kept) stop(p);
  close_stale_idle();
}

std::string how_it_ended(int status) {
  if (status == -1) return "the reader process ended abnormally";
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)  // a TimeLimit ran out
    return "a kernel call on what was read did not finish within its time limit";
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "the reader process was killed by signal " + std::to_string(WTERMSIG(status)) +
           (name ? std::string(" (") + name + ")" : std::string());
  }
  if (WIFEXITED(status)) return "the reader process ended with status " + std::to_string(WEXITSTATUS(status));
  return "the reader process ended abnormally";
}

// A leased process goes back to the pool only after a whole answer; on any
// other way out (a crash, a stop, the host's interrupt) it is killed.
class Lease {
 public:
  explicit Lease(bool testing) : p_(acquire(testing)) {}
  ~Lease() {
    if (healthy_) {
      release(p_);
    } else if (!ended_) {
      unlease(p_);
      stop(p_);
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  const Process& process() const { return p_; }
  void done() { healthy_ = true; }
  // Kills it now; how it ended.
  std::string end() {
    ended_ = true;
    unlease(p_);
    return how_it_ended(stop(p_));
  }

 private:
  Process p_;
  bool healthy_ = false;
  bool ended_ = false;
};

std::atomic<std::uint64_t> g_cancel_generation{0};
std::atomic<double> g_deadline{0.0};  // seconds; 0: none

constexpr int kPollMillis = 100;

// Bytes shapes came in or went as, beside the shapes (held, so no other
// shape can take a kept one's TShape), the newest last.
class KeptBytes {
 public:
  std::shared_ptr<const std::string> find(const TopoDS_Shape& shape) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (it->shape.IsEqual(shape)) return it->bytes;
    return nullptr;
  }

  void keep(const TopoDS_Shape& shape, std::shared_ptr<const std::string> bytes) {
    if (bytes->size() > kMaxBytes) return;
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->shape.IsEqual(shape)) {
        total_ -= it->bytes->size();
        kept_.erase(it);
        break;
      }
    total_ += bytes->size();
    kept_.push_back({shape, std::move(bytes)});
    while (kept_.size() > kMaxShapes || total_ > kMaxBytes) {
      total_ -= kept_.front().bytes->size();
      kept_.pop_front();
    }
  }

 private:
  struct Entry {
    TopoDS_Shape shape;
    std::shared_ptr<const std::string> bytes;
  };
  static constexpr std::size_t kMaxShapes = 8;
  static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;
  std::mutex m_;
  std::deque<Entry> kept_;
  std::size_t total_ = 0;
};

KeptBytes& kept_bytes() {
  static KeptBytes* k = new KeptBytes();  // never destroyed: a host thread may use it at exit
  return *k;
}

std::atomic<std::uint64_t> g_operands_written{0};

// The shape in a frame's bytes, kept beside them for the next trip.
Outcome decode_shape(std::string bytes) {
  Outcome o;
  o.kind = Outcome::Kind::shape;
  try {
    auto kept = std::make_shared<const std::string>(std::move(bytes));
    o.shape = shape_from_bytes(*kept);
    if (o.shape.IsNull()) return failed("the shape read could not be restored");
    kept_bytes().keep(o.shape, std::move(kept));
  } catch (const Standard_Failure& e) {
    return failed("the shape read could not be restored: " + kernel::failure_text(e));
  } catch (const std::exception& e) {
    return failed(std::string("the shape read could not be restored: ") + e.what());
  }
  return o;
}

static_assert(static_cast<int>(Outcome::Kind::shape) == 0 && static_cast<int>(Outcome::Kind::null_shape) == 1 &&
                  static_cast<int>(Outcome::Kind::refused) == 2 && static_cast<int>(Outcome::Kind::error) == 3,
              "the answer kinds the protocol names");

// The answer in `f`, whose flags the caller has found consistent with the
// frames before it (a shape sent ahead is in `ahead`).
Outcome decode(Frame& f, std::optional<Outcome>& ahead) {
  const auto kind = static_cast<Outcome::Kind>(f.head & kKindMask);
  switch (kind) {
    case Outcome::Kind::shape: {
      Outcome o = (f.head & kSentAhead) ? std::move(*ahead) : decode_shape(std::move(f.a));
      o.checked = (f.head & kChecked) && o.kind == Outcome::Kind::shape;
      return o;
    }
    case Outcome::Kind::null_shape:
    case Outcome::Kind::refused: {
      Outcome o;
      o.kind = kind;
      return o;
    }
    default: return failed(f.a);
  }
}

std::string seconds_text(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

}  // namespace

Outcome run(Request kind, const std::string& a, const std::string& b, Stops stops, std::vector<LogRecord>& records) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t generation = g_cancel_generation.load();
  const double deadline = stops.cancellable ? g_deadline.load() : 0.0;
  kernel::WaitScope waiting;
  std::optional<Lease> lease;
  try {
    lease.emplace(is_test_request(kind) && !g_test_executable.empty());
  } catch (const std::exception& e) {  // no process
    return failed(e.what());
  }
  const int fd = lease->process().fd;
  if (!send_all(fd, frame(static_cast<char>(kind), 0, a, b))) return failed(lease->end());
  std::string in;
  std::size_t kept = 0;
  char chunk[1 << 16];
  // A shape sent ahead of its verdict, read while the verdict is worked out.
  std::optional<Outcome> ahead;
  for (;;) {
    Frame f;
    while (take_frame(in, f)) {
      if (f.tag == frame_tag::log_record) {
        if (++kept <= kMaxRecords) records.push_back({f.a, static_cast<log::Level>(f.head), f.b});
        continue;
      }
      if (f.tag == frame_tag::sent_ahead && !ahead) {
        ahead = decode_shape(std::move(f.a));
        continue;
      }
      // Anything else out of step: the process is not trusted again.
      if (f.tag != frame_tag::answer || ((f.head & kSentAhead) && !ahead)) return failed(lease->end());
      Outcome o = decode(f, ahead);
      lease->done();
      return o;
    }
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, kPollMillis);
    // The host's interrupt ends the wait by throwing: the lease stops the
    // process on the way out.
    kernel::check_interrupt();
    if (stops.cancellable && g_cancel_generation.load() != generation) {
      lease->end();
      Outcome o = failed("the import was cancelled");
      o.stopped = true;
      return o;
    }
    if (deadline > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > deadline) {
      lease->end();
      Outcome o = failed("the import took longer than its deadline of " + seconds_text(deadline) + " s");
      o.stopped = true;
      return o;
    }
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return failed(lease->end());
    in.append(chunk, static_cast<std::size_t>(n));
  }
}

void replay(const std::vector<LogRecord>& records) {
  for (const auto& r : records) log::write(r.logger, r.level, r.message);
}

std::shared_ptr<const std::string> operand_bytes(const TopoDS_Shape& shape) {
  if (auto kept = kept_bytes().find(shape)) return kept;
  std::ostringstream out(std::ios::binary);
  BinTools::Write(shape, out, Standard_False, Standard_False, BinTools_FormatVersion_CURRENT);
  auto bytes = std::make_shared<const std::string>(std::move(out).str());
  g_operands_written.fetch_add(1);
  kept_bytes().keep(shape, bytes);
  return bytes;
}

std::uint64_t operands_written() { return g_operands_written.load(); }

void cancel_imports() { g_cancel_generation.fetch_add(1); }

void set_import_deadline(std::optional<double> seconds) {
  if (seconds && !(*seconds > 0.0)) throw InvalidValue("the import deadline must be a positive number of seconds");
  g_deadline.store(seconds ? *seconds : 0.0);
}

std::optional<double> import_deadline() {
  double d = g_deadline.load();
  return d > 0 ? std::optional<double>(d) : std::nullopt;
}

void set_idle_seconds(double seconds) { g_idle_seconds.store(seconds); }

std::vector<int> idle_processes() {
  close_stale_idle();
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  std::vector<int> out;
  for (const auto& p : g_idle) out.push_back(p.pid);
  return out;
}

void set_test_executable(const std::string& path) { g_test_executable = path; }

}  // namespace nimbal::services::reader
