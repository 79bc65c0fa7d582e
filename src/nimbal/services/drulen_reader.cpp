// The reader process and its host side. The process is spawned, never
// forked: a fork of a threaded host inherits locks other threads held (the
// kernel's error-handler mutex among them) and costs what the host weighs.
#include "nimbal/services/drulen_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// This C library's header declares its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <BRepPrimAPI_MakeBox.hxx>
#include <BinTools.hxx>
#include <Standard.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/errors.hpp"
#include "nimbal/kernel.hpp"

extern char** environ;

namespace nimbal::services::reader {

namespace {

// ---- frames: tag, head, two byte strings; the same both ways ----

template <class T>
void put(std::string& buf, T v) {
  std::uint64_t u = static_cast<std::uint64_t>(v);
  buf.append(reinterpret_cast<const char*>(&u), sizeof u);
}

std::string frame(char tag, std::uint64_t head, const std::string& a, const std::string& b) {
  std::string buf(1, tag);
  put(buf, head);
  put(buf, a.size());
  buf += a;
  put(buf, b.size());
  buf += b;
  return buf;
}

bool send_all(int fd, const std::string& buf) {
  for (std::size_t done = 0; done < buf.size();) {
    ssize_t n = ::send(fd, buf.data() + done, buf.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Frame {
  char tag = 0;
  std::uint64_t head = 0;
  std::string a, b;
};

// The next whole frame at the front of `buf`, taken off it; false while
// incomplete.
bool take_frame(std::string& buf, Frame& f) {
  auto get = [&](std::size_t& p, std::uint64_t& v) {
    if (buf.size() < p + sizeof v) return false;
    std::memcpy(&v, buf.data() + p, sizeof v);
    p += sizeof v;
    return true;
  };
  std::size_t p = 1;
  std::uint64_t na = 0, nb = 0;
  if (buf.empty() || !get(p, f.head) || !get(p, na) || buf.size() - p < na) return false;
  std::size_t pa = p;
  p += na;
  if (!get(p, nb) || buf.size() - p < nb) return false;
  f.tag = buf[0];
  f.a.assign(buf, pa, na);
  f.b.assign(buf, p, nb);
  buf.erase(0, p + nb);
  return true;
}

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

struct Process {
  pid_t pid = -1;
  int fd = -1;
  // The process itself, not its number: a host that reaps its children
  // (SIGCHLD ignored, its own waitpid(-1)) may have reaped it, and the
  // number may name another process since.
  int pidfd = -1;
  pid_t owner = 0;  // the host process that spawned it (a fork of the host owns none)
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
// again, in every request, each function it calls (half a millisecond of a
// fillet of a box).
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

// Spawns one process; throws the reason it could not.
Process spawn_now() {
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
  const std::string host = std::to_string(::getpid());
  std::vector<char*> argv{const_cast<char*>(g_executable.c_str()), const_cast<char*>(host.c_str()), nullptr};
  pid_t pid = -1;
  std::vector<char*> env = reader_environment();
  int err = ::posix_spawn(&pid, g_executable.c_str(), &actions, &attr, argv.data(), env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (err != 0) {
    ::close(sv[0]);
    throw kernel::KernelError(spawn_error(g_executable.c_str(), err));
  }
  Process p{pid, sv[0], ::pidfd_open(pid, 0), ::getpid()};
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
// Enough for the host's concurrent callers; more are closed after use.
constexpr std::size_t kMaxIdle = 8;
// Idle processes beyond the most recently used one are closed once idle
// this long (a reader holds tens of megabytes doing nothing).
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

// The idle processes that have waited too long, taken off the pool (the
// newest always stays).
std::vector<Process> take_stale_idle() {
  std::vector<Process> stale;
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  if (g_idle.size() <= 1) return stale;
  const auto limit = std::chrono::duration<double>(g_idle_seconds.load());
  const auto now = std::chrono::steady_clock::now();
  // Oldest first; the last is the newest.
  auto keep = std::stable_partition(g_idle.begin(), g_idle.end() - 1,
                                    [&](const Process& p) { return now - p.idle_since < limit; });
  stale.assign(keep, g_idle.end() - 1);
  g_idle.erase(keep, g_idle.end() - 1);
  return stale;
}

// The process learns of its host's end from the thread that spawned it
// (PR_SET_PDEATHSIG follows that thread, not the process), so every process
// is spawned by one thread that lives as long as the host; between spawns
// it closes idle processes that waited too long. Never destroyed: it may be
// waiting when the host exits.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner* s = new Spawner();
    return *s;
  }

  Process spawn() {
    Job job;
    std::unique_lock<std::mutex> lock(m_);
    if (started_for_ != ::getpid()) {
      // First use, or a fork of the host: the thread is not in this process.
      jobs_.clear();
      std::thread([this] { loop(); }).detach();
      started_for_ = ::getpid();
    }
    jobs_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
    if (!job.error.empty()) throw kernel::KernelError(job.error);
    return job.result;
  }

  // A fork copies the state as it stands: taken whole around it, and made
  // afresh in the child, whose copy of the condition variable may count
  // waiters (this thread, other threads' spawns) that do not exist there.
  void before_fork() { m_.lock(); }
  void after_fork_in_parent() { m_.unlock(); }
  void after_fork_in_child() {
    new (&cv_) std::condition_variable();
    jobs_.clear();
    started_for_ = 0;
    m_.unlock();
  }

 private:
  struct Job {
    bool done = false;
    Process result;
    std::string error;
  };

  void loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      const auto every = std::chrono::duration<double>(std::min(5.0, g_idle_seconds.load()));
      if (!cv_.wait_for(lock, every, [&] { return !jobs_.empty(); })) {
        lock.unlock();
        for (const Process& p : take_stale_idle()) stop(p);
        lock.lock();
        continue;
      }
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      try {
        job->result = spawn_now();
      } catch (const std::exception& e) {
        job->error = e.what();
      }
      lock.lock();
      job->done = true;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  pid_t started_for_ = 0;
};

// A forked child reads as a fresh process does: the parent's idle processes
// are the parent's (their descriptors are closed in the child, the
// processes left alone), and the locks are taken around the fork so the
// child's copies are consistent.
void before_fork() {
  g_pool_mutex.lock();
  Spawner::get().before_fork();
}

void after_fork_in_parent() {
  Spawner::get().after_fork_in_parent();
  g_pool_mutex.unlock();
}

void after_fork_in_child() {
  Spawner::get().after_fork_in_child();
  for (const Process& p : g_idle) {
    ::close(p.fd);
    ::close(p.pidfd);
  }
  g_idle.clear();
  g_pool_mutex.unlock();
}

const bool g_fork_handlers = [] {
  (void)Spawner::get();
  return ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;
}();

Process acquire() {
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    while (!g_idle.empty()) {
      Process p = g_idle.back();
      g_idle.pop_back();
      if (p.owner != ::getpid()) {
        ::close(p.fd);
        ::close(p.pidfd);
        continue;
      }
      // An idle process has nothing to say. One that hung up ended after its
      // last answer (killed, or crashed freeing what it used); one that
      // speaks unasked is out of step. Either would fail a request that is
      // not at fault. One that ended may not have hung up yet: the child
      // waiting for its request holds the connection until its own death
      // signal ends it, so the process's end is asked of its pidfd too.
      pollfd pfd[2] = {{p.fd, POLLIN, 0}, {p.pidfd, POLLIN, 0}};
      if (::poll(pfd, 2, 0) == 0) return p;
      stop(p);
    }
  }
  return Spawner::get().spawn();
}

void release(Process p) {
  p.idle_since = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    if (g_idle.size() < kMaxIdle) {
      g_idle.push_back(p);
      return;
    }
  }
  stop(p);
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
  Lease() : p_(acquire()) {}
  ~Lease() {
    if (healthy_) release(p_);
    else if (!ended_) stop(p_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  const Process& process() const { return p_; }
  void done() { healthy_ = true; }
  // Kills it now; how it ended.
  std::string end() {
    ended_ = true;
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
// A flood of messages from a broken file is cut.
constexpr std::size_t kMaxRecords = 1000;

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

  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    kept_.clear();
    total_ = 0;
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

// The answer in `f`; a shape answer without bytes is the shape sent ahead.
Outcome decode(Frame& f, std::optional<Outcome>& ahead) {
  Outcome::Kind kind = static_cast<Outcome::Kind>(f.head);
  const bool checked = kind == Outcome::Kind::checked_shape;
  if (checked) kind = Outcome::Kind::shape;
  switch (kind) {
    case Outcome::Kind::shape: {
      Outcome o = f.a.empty() && ahead ? std::move(*ahead) : decode_shape(std::move(f.a));
      o.checked = checked && o.kind == Outcome::Kind::shape;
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

Outcome failed(std::string text) {
  Outcome o;
  o.error = std::move(text);
  return o;
}

Outcome run(Request kind, const std::string& a, const std::string& b, Stops stops, std::vector<LogRecord>& records) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t generation = g_cancel_generation.load();
  const double deadline = stops.cancellable ? g_deadline.load() : 0.0;
  kernel::WaitScope waiting;
  std::optional<Lease> lease;
  try {
    lease.emplace();
  } catch (const std::exception& e) {  // no process, no thread to spawn it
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
      if (f.tag == 'L') {
        if (++kept <= kMaxRecords) records.push_back({f.a, static_cast<log::Level>(f.head), f.b});
        continue;
      }
      if (f.tag == 'P' && !ahead) {
        ahead = decode_shape(std::move(f.a));
        continue;
      }
      if (f.tag != 'R') return failed(lease->end());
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

std::string shape_bytes(const TopoDS_Shape& shape) {
  std::ostringstream out(std::ios::binary);
  BinTools::Write(shape, out);
  return std::move(out).str();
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

namespace {

// The bytes read in place: a string stream would copy them first (megabytes
// for a real part, in fresh pages).
class BytesBuf : public std::streambuf {
 public:
  explicit BytesBuf(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());  // only ever read
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    return seekpos(pos_type(base + off), which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    const off_type at = off_type(pos);
    if (!(which & std::ios_base::in) || at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

}  // namespace

TopoDS_Shape shape_from_bytes(const std::string& bytes) {
  TopoDS_Shape shape;
  BytesBuf buffer(bytes);
  std::istream in(&buffer);
  BinTools::Read(shape, in);
  return shape;
}

std::string round_params(double radius, const std::vector<long long>& indices) {
  std::string out(reinterpret_cast<const char*>(&radius), sizeof radius);
  for (long long i : indices) out.append(reinterpret_cast<const char*>(&i), sizeof i);
  return out;
}

bool read_round_params(const std::string& bytes, double& radius, std::vector<long long>& indices) {
  if (bytes.size() < sizeof radius || (bytes.size() - sizeof radius) % sizeof(long long) != 0) return false;
  std::memcpy(&radius, bytes.data(), sizeof radius);
  indices.resize((bytes.size() - sizeof radius) / sizeof(long long));
  if (!indices.empty()) std::memcpy(indices.data(), bytes.data() + sizeof radius, bytes.size() - sizeof radius);
  return true;
}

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
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  std::vector<int> out;
  for (const auto& p : g_idle) out.push_back(p.pid);
  return out;
}

// ---- the reader process's side ----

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
  send_frame(frame('L', static_cast<std::uint64_t>(level), std::string(logger), std::string(message)));
}

bool serve_log_enabled(std::string_view, log::Level) { return g_records < kMaxRecords; }

bool read_exact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool read_u64(int fd, std::uint64_t& v) { return read_exact(fd, reinterpret_cast<char*>(&v), sizeof v); }

bool read_string(int fd, std::string& s) {
  std::uint64_t n = 0;
  if (!read_u64(fd, n)) return false;
  s.resize(n);
  return n == 0 || read_exact(fd, &s[0], n);
}

Outcome dispatch(Request kind, const std::string& a, const std::string& b) {
  switch (kind) {
    case Request::read_step_file:
    case Request::read_iges_file:
    case Request::read_step_buffer:
    case Request::read_native_buffer: return serve_read(kind, a, b);
    case Request::fillet:
    case Request::fillet_of_valid:
    case Request::corner_round: return serve_operation(kind, a, b);
    case Request::sent_ahead: {
      Outcome o;
      o.kind = Outcome::Kind::shape;
      o.shape = BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape();
      o.sent_ahead = send_ahead(o.shape);
      if (a == "crash") ::raise(SIGSEGV);
      if (a == "error") throw Standard_Failure("the verdict could not be given");
      o.checked = a == "checked";
      return o;
    }
    case Request::sleep: {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(a)));
      Outcome o;
      o.kind = Outcome::Kind::null_shape;
      return o;
    }
  }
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
  const Outcome::Kind sent = o.kind == Outcome::Kind::shape && o.checked ? Outcome::Kind::checked_shape : o.kind;
  std::lock_guard<std::mutex> lock(g_send_mutex);
  return send_all(fd, frame('R', static_cast<std::uint64_t>(sent), payload, std::string()));
}

}  // namespace

std::optional<std::string> written_bytes(const TopoDS_Shape& shape) {
  try {
    return shape_bytes(shape);
  } catch (const Standard_Failure&) {
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool send_ahead(const TopoDS_Shape& shape) {
  if (g_serve_fd < 0) return false;
  const std::optional<std::string> bytes = written_bytes(shape);
  return bytes && send_ahead(*bytes);
}

bool send_ahead(const std::string& bytes) {
  if (g_serve_fd < 0) return false;
  send_frame(frame('P', 0, bytes, std::string()));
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
    return read_exact(fd[0], &token, 1);
  }
  bool pass() {
    ssize_t n;
    do n = ::write(fd[1], "", 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
  }
};

bool read_request(int fd, Frame& f) {
  return read_exact(fd, &f.tag, 1) && read_u64(fd, f.head) && read_string(fd, f.a) && read_string(fd, f.b);
}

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
  if (!read_request(fd, f)) ::_exit(kHungUp);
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

}  // namespace

int serve(int fd) {
  g_serve_fd = fd;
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
  std::deque<pid_t> children;
  for (;;) {
    while (children.size() < 2) {
      const pid_t child = ::fork();
      if (child == 0) serve_in_child(fd, baton, self);
      if (child > 0) {
        children.push_back(child);
        continue;
      }
      if (!children.empty()) break;  // tried again once that one ends
      // No child to answer: the next request is read here and failed.
      const int why = errno;
      Frame f;
      if (!baton.take() || !read_request(fd, f)) return 0;
      if (!send_all(fd, frame('R', static_cast<std::uint64_t>(Outcome::Kind::error),
                              std::string("could not start a reader: ") + std::strerror(why), std::string())) ||
          !baton.pass())
        return 3;
    }
    // Whichever child ends: the one that takes the baton first serves, and
    // a child still starting its pool can be overtaken by the next.
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(-1, &status, 0);
    while (waited < 0 && errno == EINTR);
    const auto ended = std::find(children.begin(), children.end(), waited);
    if (ended == children.end()) end_as(0x300);
    children.erase(ended);
    // Ending here ends the child that waits too (its death signal).
    if (WIFEXITED(status) && WEXITSTATUS(status) == kHungUp) return 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) end_as(status);
  }
}

}  // namespace nimbal::services::reader
