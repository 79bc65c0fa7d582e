// The reader process: kernel work that may crash, spin or read untrusted
// bytes runs in an executable of ours (nimbal-reader), spawned on first
// need beside the core library and reused. One request at a time per
// process; concurrent callers each lease their own process. Shapes travel in
// the kernel's binary form; the process's log records come back with the
// result and are replayed on the host's loggers. What travels, and what
// each frame means: drulen_reader_protocol.hpp. The host's side:
// drulen_reader_host.cpp; the process's: drulen_reader_process.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>

#include "nimbal/log.hpp"
#include "nimbal/services/drulen_reader_protocol.hpp"

namespace nimbal::services::reader {

struct LogRecord {
  std::string logger;
  log::Level level;
  std::string message;
};

// What a request gave.
struct Outcome {
  enum class Kind : unsigned char { shape, null_shape, refused, error };
  Kind kind = Kind::error;
  TopoDS_Shape shape;
  // The kernel's checker passed the shape in the reader process.
  bool checked = false;
  std::string error;  // the error's text for Kind::error
  // A cancel or the deadline ended it (an error outcome).
  bool stopped = false;
  // In the reader process: the shape went to the host ahead of the verdict
  // (send_ahead), so the answer carries the verdict only.
  bool sent_ahead = false;
  // In the reader process: what the request used (a read's model),
  // freed with the process: the host need not wait for it.
  std::shared_ptr<void> spent;
};

Outcome failed(std::string text);

// How the host may stop a request besides its own interrupt: imports honour
// the cancel generation and the deadline, modelling operations only the
// interrupt.
struct Stops {
  bool cancellable = false;
};

// Runs one request in a reader process (started or restarted as needed) and
// waits for it, polling the host's interrupt check: what that throws goes on
// after the process is stopped. A crash, a cancel or a deadline passed is an
// error outcome. Records the process logged are appended to `records`.
Outcome run(Request kind, const std::string& a, const std::string& b, Stops stops, std::vector<LogRecord>& records);

void replay(const std::vector<LogRecord>& records);

// Shapes in the kernel's binary form, both ways; read throws on bad bytes.
std::string shape_bytes(const TopoDS_Shape& shape);
// shape_bytes, or none where the kernel could not write the shape.
std::optional<std::string> written_bytes(const TopoDS_Shape& shape);
TopoDS_Shape shape_from_bytes(const std::string& bytes);

// A shape an operation in the reader process works on, in the kernel's
// binary form without the triangulation a view left on its faces (the
// operation needs none; triangulation-only geometry stays). A shape that
// came back from the reader process, or was sent lately, is not written
// again: the bytes it came in, or last went as, are kept beside it (the
// same TShape, location and orientation; a few shapes, the newest kept).
std::shared_ptr<const std::string> operand_bytes(const TopoDS_Shape& shape);
// Tests: how many operands were written rather than found kept.
std::uint64_t operands_written();

// The parameters of a round: radius and indices.
std::string round_params(double radius, const std::vector<long long>& indices);
bool read_round_params(const std::string& bytes, double& radius, std::vector<long long>& indices);

// Every import in progress now fails as cancelled.
void cancel_imports();
// The longest an import may take; none (the default) waits for ever.
void set_import_deadline(std::optional<double> seconds);
std::optional<double> import_deadline();

// Tests: a request read and reported as a STEP file's import is.
TopoDS_Shape import_for_test(Request kind, const std::string& a, const std::string& name);

// The processes waiting for work (tests look at them).
std::vector<int> idle_processes();
// How long an idle process beyond the newest waits before it is closed
// (tests shorten it). Closed when a caller next takes or gives back a
// process, or looks at the pool: no thread of the host watches it.
void set_idle_seconds(double seconds);
// Tests: the test build's reader (nimbal-reader-testing), which alone
// answers the test requests (Request::sleep, Request::sent_ahead); those
// requests lease its processes, every other request the production
// reader's.
void set_test_executable(const std::string& path);

// ---- the reader process's side ----

// A test build's answer to the requests the production reader does not
// know: true where `kind` is one of them and `o` its outcome.
using TestRequests = bool (*)(Request kind, const std::string& a, const std::string& b, Outcome& o);
// Answers requests on `fd` until the host's end of it closes; the
// executable's whole work. The production reader passes no test requests.
int serve(int fd, TestRequests test_requests = nullptr);
// A kernel call that may never finish, given `seconds` in the reader
// process: past them the process ends by SIGALRM, which the host reports
// as a limit reached. Outside the reader process it does nothing.
class TimeLimit {
 public:
  explicit TimeLimit(unsigned seconds);
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  bool armed_;
};
// The handlers, beside the code they run.
Outcome serve_read(Request kind, const std::string& a, const std::string& b);
// Sets up what every read needs and no file changes (the exchange
// formats' settings and entity tables, a reader of each format), once,
// before the first request.
void prepare_reads();
Outcome serve_operation(Request kind, const std::string& a, const std::string& b);
// Sends `shape` to the host ahead of the verdict on it, which the host reads
// while the verdict is worked out; false when it could not be written (the
// answer then carries it).
bool send_ahead(const TopoDS_Shape& shape);
// The same for a shape already in its binary form (shape_bytes).
bool send_ahead(const std::string& bytes);

}  // namespace nimbal::services::reader
