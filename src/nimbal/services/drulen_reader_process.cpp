// The reader process (nimbal-reader): answers the host's requests (the
// frames of drulen_reader_protocol.hpp), each in a child forked for it.
#include "nimbal/services/drulen_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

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

// A child's whole life: waits for its turn, answers one request, passes the
// turn on once its answer is sent.
[[noreturn]] void serve_in_child(int fd, Baton& baton, pid_t server) {
  // Ends with the serving process (which the host kills to stop a request,
  // and which ends when the host does).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server) ::_exit(4);
  // While the child before serves: the checks of what was read or rounded
  // then find the pool running, and run side by side.
  kernel::start_own_pool();
  if (!baton.take()) ::_exit(4);
  Frame f;
  if (!read_frame(fd, f)) ::_exit(kHungUp);
  // What the request used is freed with the process, not one by one: the
  // outcome outlives the turn's pass, so the next request need not wait for
  // it.
  Outcome o;
  const bool sent = answer(fd, f.tag, f.a, f.b, o);
  ::_exit(sent && baton.pass() ? 0 : 3);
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
