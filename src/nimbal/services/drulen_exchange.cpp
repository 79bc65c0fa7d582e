// STEP and IGES exchange. Writers write to a temporary file beside the
// target and rename it into place, so a failed export never leaves a
// half-written file; the temporary is removed on every path.
//
// The kernel's readers dereference null handles on damaged files and may
// spin on others, so files and buffers are read in the reader process
// (drulen_reader.hpp), which sends the shape back in the kernel's binary
// form: a reader that crashes fails the import, not the host, and a read can
// be stopped. The kernel's exchange code is not thread-safe: in the host one
// process-wide lock serialises every write.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <BinTools.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_GlobalFactors.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Direction.hxx>
#include <StepGeom_Line.hxx>
#include <StepGeom_Pcurve.hxx>
#include <StepGeom_SphericalSurface.hxx>
#include <StepGeom_Vector.hxx>
#include <StepRepr_DefinitionalRepresentation.hxx>
#include <StepShape_Edge.hxx>
#include <StepShape_EdgeCurve.hxx>
#include <StepShape_EdgeLoop.hxx>
#include <StepShape_Face.hxx>
#include <StepShape_HArray1OfOrientedEdge.hxx>
#include <StepShape_OrientedEdge.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <XSControl_Reader.hxx>

#include "nimbal/file_links.hpp"
#include "nimbal/kernel.hpp"
#include "nimbal/services/drulen_detail.hpp"
#include "nimbal/services/drulen_reader.hpp"

namespace nimbal::services {

namespace {

bool ends_with(const std::string& s, const char* suffix) {
  std::size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A file name the kernel can take: its C string must be the whole name.
void require_plain_name(const std::string& filename) {
  if (filename.find('\0') != std::string::npos) throw InvalidValue("file name contains a NUL character");
}

// Where a chain of symbolic links at `path` ends (a relative target is read
// beside its link): an export replaces that file, so the link stays a link.
// Throws OsFailure when the chain cannot be followed.
struct OsFailure {
  int err;
};

std::string resolve_links(std::string path) {
  if (int err = nimbal::resolve_links(path)) throw OsFailure{err};
  return path;
}

// A fresh file beside the file `target` names (links followed), removed on
// destruction unless committed. It gets the mode of the file it replaces,
// or the one a plain create would give. When it cannot be made, why() says
// why and the export logs it.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    try {
      target_ = resolve_links(target);
    } catch (const OsFailure& f) {
      fail(f.err, target);
      return;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        fail(EISDIR, target_);
        return;
      }
      mode = st.st_mode & 07777;
    }
    std::string pattern = target_ + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
      fail(errno, target_);
      return;
    }
    ::fchmod(fd, mode);  // mkstemp makes the file private
    ::close(fd);
    path_.assign(buf.data());
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }
  // Moves the written file onto the target.
  bool commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
      fail(errno, target_);
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  void fail(int err, const std::string& name) {
    why_ = "cannot write " + name + ": " + std::strerror(err);
  }
  std::string target_;
  std::string path_;
  std::string why_;
};

// ---- reading in the reader process ----

using ReadOutcome = reader::Outcome;

// Beyond detail::kLargestModelledReal the transfer's healing classifies
// points on faces it cannot resolve and spins (a sphere of radius 6 centred
// at 1e16 or at 1e308 does).
using detail::kLargestModelledReal;

// Whether the number strtod reads at the front of `token` is surely below
// 10^15 (within kLargestModelledReal), told from its digits and exponent
// without converting it: so nearly every real of a file is.
bool surely_modest(std::string_view token) {
  auto digit = [&](std::size_t i) { return i < token.size() && token[i] >= '0' && token[i] <= '9'; };
  std::size_t i = 0;
  int integer_digits = 0;  // leading zeros left out
  for (; digit(i); ++i)
    if (integer_digits > 0 || token[i] != '0') ++integer_digits;
  if (i < token.size() && token[i] == '.')
    for (++i; digit(i);) ++i;
  int exponent = 0;
  if (i < token.size() && std::strchr("EeDd", token[i]) != nullptr) {
    std::size_t j = i + 1;
    const bool negative = j < token.size() && token[j] == '-';
    if (j < token.size() && (token[j] == '+' || token[j] == '-')) ++j;
    int value = 0;
    std::size_t k = j;
    for (; digit(k) && k - j < 6; ++k) value = value * 10 + (token[k] - '0');
    if (digit(k)) return false;  // an exponent this long is converted
    exponent = negative ? -value : value;
  }
  return integer_digits + exponent <= 15;
}

// What a byte is to the scan below, as the C locale classes it.
enum ByteClass : unsigned char { kAlpha = 1, kWord = 2, kNumeric = 4, kStarts = 8 };
constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    unsigned char k = 0;
    if (alpha) k |= kAlpha;
    if (digit || alpha || c == '_') k |= kWord;
    if (digit || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == 'D' || c == 'd') k |= kNumeric;
    if (digit || alpha || c == '.' || c == '\'') k |= kStarts;
    classes[static_cast<std::size_t>(c)] = k;
  }
  return classes;
}();

bool is(char c, ByteClass k) { return (kByteClasses[static_cast<unsigned char>(c)] & k) != 0; }

// A real written beyond the range of a double ("1.E+400", or a point after
// more than 308 digits): the kernel reads it as infinity and its transfer
// then spins for ever. The same for a NAN or INF written as a parameter and,
// when `bounded`, for a finite real beyond kLargestModelledReal. Quoted text
// is skipped, up to the end of its line.
std::optional<std::string> overflowing_real_in_text(std::string_view text, bool bounded = true) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!is(c, kStarts)) continue;
    if (c == '\'') {
      // A string ends with its line, as for the repeated-number scan: a
      // quote lost to damage must not hide the rest of the file.
      std::size_t end = text.find_first_of("'\n", i + 1);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (is(c, kAlpha)) {
      // NAN or INF where a parameter belongs: neither format has such a
      // word, the kernel reads it as a number, and NaN geometry can make
      // the transfer spin for ever as well.
      std::size_t before = i;
      if (before > 0 && (text[before - 1] == '-' || text[before - 1] == '+')) --before;
      const bool parameter = before == 0 || std::strchr("(, \t", text[before - 1]) != nullptr;
      std::size_t end = i;
      while (end < text.size() && is(text[end], kWord)) ++end;
      const std::string_view word = text.substr(i, end - i);
      i = end - 1;
      if (!parameter || (end < text.size() && text[end] == '(') || word.size() > 8) continue;
      std::string lower(word);
      for (char& w : lower) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
      if (lower == "nan" || lower == "inf" || lower == "infinity") return std::string(text.substr(before, end - before));
      continue;
    }
    if (i > 0 && is(text[i - 1], kWord)) continue;
    std::size_t end = i;
    while (end < text.size() && is(text[end], kNumeric)) ++end;
    const std::string_view written = text.substr(i, end - i);
    i = end - 1;
    if (written.find_first_of(".EeDd") == std::string_view::npos || surely_modest(written)) continue;
    std::string token(written);
    for (char& t : token)
      if (t == 'D' || t == 'd') t = 'E';
    errno = 0;
    double v = std::strtod(token.c_str(), nullptr);
    if (std::isinf(v) || (bounded && std::fabs(v) > kLargestModelledReal)) return token;
  }
  return std::nullopt;
}

// The same for a file of either format. IGES lines are fixed columns: the
// section letter and sequence number (columns 73-80) and the parameter
// lines' entry pointers (65-72) run into the data's digits, and directory
// lines hold integers only ("00010200D0000305" is no real), so of a
// well-formed line only the data columns of the global and parameter
// sections are read. Any other line (longer or shorter than 80 columns, a
// sequence field that is not a number) is read in full but for a section
// letter and sequence number at its end: a real written longer than its
// columns pushes the rest of its line out of place.
std::optional<std::string> overflowing_real(std::string_view text, bool iges) {
  if (!iges) return overflowing_real_in_text(text);
  auto sequence_at = [](std::string_view line, std::size_t at) {
    if (line.size() < at + 8 || std::string_view("SGDPT").find(line[at]) == std::string_view::npos) return false;
    for (std::size_t i = at + 1; i < at + 8; ++i)
      if (!std::isdigit(static_cast<unsigned char>(line[i])) && line[i] != ' ') return false;
    return true;
  };
  for (std::size_t b = 0; b < text.size();) {
    std::size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(b, e - b);
    b = e + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view data = line;
    char section = 0;
    if (line.size() == 80 && sequence_at(line, 72)) {
      section = line[72];
      if (section == 'G') data = line.substr(0, 72);
      else if (section == 'P') data = line.substr(0, 64);
      else continue;
    } else if (line.size() >= 8 && sequence_at(line, line.size() - 8)) {
      section = line[line.size() - 8];
      data = line.substr(0, line.size() - 8);
    }
    // The global section's limits (the largest coordinate value, for one)
    // are no geometry.
    if (auto token = overflowing_real_in_text(data, section != 'G')) return token;
  }
  return std::nullopt;
}

// A file's bytes as the reader looks at them before the kernel reads it:
// mapped, not copied, up to the size the file had when it was opened, so a
// read holds no more than the file was (a file cut short meanwhile ends the
// reader process, which fails that import). Only a regular file is taken: a
// device (a name linked to /dev/zero) or a pipe never ends.
class FileText {
 public:
  explicit FileText(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = p;
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~FileText() {
    if (data_) ::munmap(data_, size_);
  }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  bool readable() const { return data_ != nullptr; }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Whether a file begins as the format it is read as: a STEP file with its
// header's keyword (after blanks, a byte order mark or comments), an IGES
// file with a line of the start or global section (its letter in column
// 73) after blank lines. What does not is refused before the kernel reads
// it whole.
bool begins_as(std::string_view text, bool iges) {
  if (iges) {
    // Its first line that is not blank, as the kernel reads it.
    for (std::size_t b = 0; b < text.size();) {
      std::size_t e = std::min(text.find('\n', b), text.size());
      std::string_view line = text.substr(b, e - b);
      b = e + 1;
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      return line.size() > 72 && (line[72] == 'S' || line[72] == 'G');
    }
    return false;
  }
  std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (text.compare(i, 2, "/*") != 0) break;
    std::size_t end = text.find("*/", i + 2);
    if (end == std::string_view::npos) return false;
    i = end + 2;
  }
  // The kernel reads the keyword in either case.
  constexpr std::string_view keyword = "ISO-10303-21";
  if (text.size() - i < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(text[i + k])) != keyword[k]) return false;
  return true;
}

// A relative name means the host's current directory at the call: the
// reader process keeps the one it was spawned in.
std::string as_the_host_means(const std::string& filename) {
  if (filename.empty() || filename[0] == '/') return filename;
  std::vector<char> buf(256);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE)
      throw kernel::KernelError(std::string("the current directory cannot be read: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data()) + "/" + filename;
}

ReadOutcome refused_number(std::string token) {
  if (token.find_first_of("0123456789.") == std::string::npos)
    return reader::failed("the file holds a number that is not finite: " + token);
  const bool infinite = std::isinf(std::strtod(token.c_str(), nullptr));
  // A token of thousands of digits is cut in the message.
  constexpr std::size_t shown = 40;
  if (token.size() > shown) token = token.substr(0, shown) + "...";
  if (infinite) return reader::failed("the file holds a number beyond the range of a double: " + token);
  return reader::failed("the file holds a number too large to model with: " + token);
}

ReadOutcome refused_entity_number(const detail::RepeatedEntity& repeated) {
  return reader::failed("the file defines entity " + repeated.number + " more than once and refers to entity " +
                        repeated.unknown_reference + ", which it does not define");
}

// The outcome of a read that gave `o.shape`: refused, or sent on with the
// kernel's checker's verdict. Its bytes are written while the refusals are
// looked for, and sent only where there is none; the checker runs while the
// host reads them (it only decides a warning and whether later operations
// check the shape again). Once sent, the shape may take what makes the
// checker faster.
ReadOutcome vetted(ReadOutcome o, const std::string& file_type, const std::string& name) {
  if (o.shape.IsNull()) return o;
  detail::RefusalAndBytes vetting = detail::refusal_and_bytes(o.shape);
  if (vetting.refusal) return reader::failed(std::move(*vetting.refusal));
  o.sent_ahead = vetting.bytes && reader::send_ahead(*vetting.bytes);
  if (o.sent_ahead) detail::store_curves_on_planes(o.shape);
  o.checked = detail::read_shape_passes_checker(o.shape, file_type, name);
  return o;
}

// The kernel's read, transfer and result of one input; runs in the reader
// process.
ReadOutcome read_and_transfer(XSControl_Reader& reader, const std::function<IFSelect_ReturnStatus()>& read,
                              const std::string& file_type, const std::string& name) {
  ReadOutcome o;
  try {
    if (read() != IFSelect_RetDone) {
      o.kind = ReadOutcome::Kind::refused;
      return o;
    }
    reader.TransferRoots();
    o.shape = reader.OneShape();
    o.kind = o.shape.IsNull() ? ReadOutcome::Kind::null_shape : ReadOutcome::Kind::shape;
    return vetted(std::move(o), file_type, name);
  } catch (const Standard_Failure& f) {
    // Not the shape: it may not have been looked at.
    return reader::failed(kernel::failure_text(f));
  } catch (const std::exception& e) {
    return reader::failed(e.what());
  } catch (...) {
    return reader::failed("unknown error");
  }
}

// A reader of each format made by prepare_reads, before the reader process
// forks its children: a child takes it for its read (making one costs as
// much as reading a small file). Taken once: a later read in the
// same process makes its own, as a reader keeps what it read.
template <class Reader>
std::shared_ptr<Reader>& ready_reader() {
  static std::shared_ptr<Reader> ready;
  return ready;
}

// read_and_transfer with a reader of its own, whose model (the whole file's
// entities) is freed after the answer is sent.
template <class Reader, class Read>
ReadOutcome read_with(const std::string& file_type, const std::string& name, Read read) {
  std::shared_ptr<Reader> reader = std::exchange(ready_reader<Reader>(), nullptr);
  if (!reader) reader = std::make_shared<Reader>();
  ReadOutcome o = read_and_transfer(*reader, [&] { return read(*reader); }, file_type, name);
  o.spent = std::move(reader);
  return o;
}

// The result of an import as the operation reports it: the shape, or none
// with the failure logged. Called without the exchange lock.
TopoDS_Shape report(const ReadOutcome& o, const std::string& name, const std::string& file_type) {
  switch (o.kind) {
    case ReadOutcome::Kind::shape:
      // The reader process ran the kernel's checker on it: not again here.
      if (o.checked) kernel::vouch_valid(o.shape);
      return o.shape;
    case ReadOutcome::Kind::null_shape: return TopoDS_Shape();
    case ReadOutcome::Kind::refused:
      drulen_logger.error("Error reading " + file_type + " file: " + name);
      return TopoDS_Shape();
    case ReadOutcome::Kind::error: break;
  }
  try {
    throw kernel::KernelError(o.error);
  } catch (const kernel::KernelError&) {
    drulen_logger.exception("Error importing " + file_type + " file: " + o.error);
  }
  return TopoDS_Shape();
}

thread_local WholeReads* t_whole_reads = nullptr;
thread_local StoppedReads* t_stopped_reads = nullptr;

// One input read in the reader process, reported as the import reports it.
// Inside a WholeReads scope a stopped read throws instead; a StoppedReads
// scope keeps why it was stopped.
TopoDS_Shape import_one(reader::Request kind, const std::string& a, const std::string& b, const std::string& name,
                        const std::string& file_type) {
  std::vector<reader::LogRecord> records;
  ReadOutcome outcome = reader::run(kind, a, b, reader::Stops{true}, records);
  reader::replay(records);
  if (StoppedReads* noted = t_stopped_reads; noted && outcome.stopped) noted->note(outcome.error);
  if (WholeReads* whole = t_whole_reads; whole && outcome.stopped) {
    const std::string why =
        "reading " + (whole->label().empty() ? "'" + name + "'" : whole->label()) + " was stopped: " + outcome.error;
    whole->note_stopped(why);
    throw ImportStopped(why);
  }
  // A shape outside the size box fails the whole operation too: a project
  // load without it would be saved without it.
  const bool outside_box = outcome.error.rfind(detail::kOutsideSizeBox, 0) == 0;
  TopoDS_Shape shape = report(outcome, name, file_type);
  if (WholeReads* whole = t_whole_reads; whole && outside_box) {
    const std::string why =
        "reading " + (whole->label().empty() ? "'" + name + "'" : whole->label()) + " was refused: " + outcome.error;
    whole->note_stopped(why);
    throw ImportStopped(why);
  }
  return shape;
}

// The file `filename` names read in the reader process.
TopoDS_Shape import_named(reader::Request kind, const std::string& filename, const std::string& file_type) {
  std::string path;
  try {
    require_plain_name(filename);
    path = as_the_host_means(filename);
  } catch (const std::exception&) {
    drulen_logger.exception("Error importing " + file_type + " file: " + detail::current_error_text());
    return TopoDS_Shape();
  }
  return import_one(kind, path, filename, filename, file_type);
}

// Kernel exchange settings changed for one write and put back when it ends,
// whatever the way out: a host's own writer must not inherit ours. Used with
// the exchange lock held.
class StaticSettings {
 public:
  StaticSettings() = default;
  StaticSettings(const StaticSettings&) = delete;
  StaticSettings& operator=(const StaticSettings&) = delete;
  ~StaticSettings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->integer) Interface_Static::SetIVal(it->name, it->ival);
      else Interface_Static::SetCVal(it->name, it->cval.c_str());
    }
  }
  void set(const char* name, int value) {
    saved_.push_back({name, true, Interface_Static::IVal(name), {}});
    Interface_Static::SetIVal(name, value);
  }
  void set(const char* name, const char* value) {
    const char* old = Interface_Static::CVal(name);
    saved_.push_back({name, false, 0, old ? old : ""});
    Interface_Static::SetCVal(name, value);
  }

 private:
  struct Saved {
    const char* name;
    bool integer;
    int ival;
    std::string cval;
  };
  std::vector<Saved> saved_;
};

// How many faces the writer's model must hold for `shapes`: each face
// once, however often and wherever it is placed (the writer writes a part
// placed twice once, as one product with two placements). A face oriented
// INTERNAL counts apart from the same face bounding a solid: the writer
// leaves it out and still reports the transfer done, and a file that lacks
// it reads back as another shape. A sub-shape met again in the same
// orientation is not walked again, so a part placed many times is walked
// once.
std::size_t faces_wanted(const Shapes& shapes) {
  // A TShape's address with an orientation in its low bits (a TShape is
  // aligned beyond four bytes).
  auto key = [](const TopoDS_Shape& s, TopAbs_Orientation o) {
    return reinterpret_cast<std::uintptr_t>(s.TShape().get()) | static_cast<std::uintptr_t>(o);
  };
  std::unordered_set<std::uintptr_t> seen;
  std::size_t wanted = 0;
  std::vector<TopoDS_Shape> stack(shapes.begin(), shapes.end());
  while (!stack.empty()) {
    const TopoDS_Shape s = std::move(stack.back());
    stack.pop_back();
    if (s.IsNull()) continue;
    if (s.ShapeType() == TopAbs_FACE) {
      const bool internal = s.Orientation() == TopAbs_INTERNAL;
      wanted += seen.insert(key(s, internal ? TopAbs_INTERNAL : TopAbs_FORWARD)).second;
      continue;
    }
    if (s.ShapeType() > TopAbs_FACE || !seen.insert(key(s, s.Orientation())).second) continue;
    for (TopoDS_Iterator it(s); it.More(); it.Next()) stack.push_back(it.Value());
  }
  return wanted;
}

// The kernel's reader finds where an edge lies on a pcurve that is a line
// along u or v by projecting its ends, and then takes the parameter modulo
// the surface's range in that direction, as if it were a period. On a sphere
// v runs over half a turn and is no period: a seam piece whose line starts
// elsewhere than at a pole (the writer starts it where the edge's own
// parameters put it, a full turn away) comes back somewhere else on its
// line. A line along u or v on a sphere is therefore written starting at the
// bound it runs away from: its parameters then lie within the range. Moving a
// line's start along the line changes only where its parameter counts from.
// `half_turn` is half a turn in the unit the writer gave the sphere's
// parameters.
void start_sphere_line_at_bound(const StepGeom_Pcurve& pcurve, double half_turn) {
  if (pcurve.BasisSurface().IsNull() || !pcurve.BasisSurface()->IsKind(STANDARD_TYPE(StepGeom_SphericalSurface)))
    return;
  const Handle(StepRepr_DefinitionalRepresentation) rep = pcurve.ReferenceToCurve();
  if (rep.IsNull() || rep->NbItems() != 1) return;
  const Handle(StepGeom_Line) line = Handle(StepGeom_Line)::DownCast(rep->ItemsValue(1));
  if (line.IsNull() || line->Pnt().IsNull() || line->Dir().IsNull() || line->Dir()->Orientation().IsNull()) return;
  const Handle(StepGeom_CartesianPoint) start = line->Pnt();
  const Handle(StepGeom_Direction) dir = line->Dir()->Orientation();
  if (start->NbCoordinates() != 2 || dir->NbDirectionRatios() != 2) return;
  const double du = dir->DirectionRatiosValue(1), dv = dir->DirectionRatiosValue(2);
  double u = start->CoordinatesValue(1), v = start->CoordinatesValue(2);
  if (du == 0.0 && dv != 0.0) v = dv > 0.0 ? -half_turn / 2 : half_turn / 2;
  else if (dv == 0.0 && du != 0.0) u = du > 0.0 ? 0.0 : 2 * half_turn;
  else return;
  start->Init2D(start->Name(), u, v);
}

// A seam edge (met twice in a loop of a closed face, once each way) is
// written with its two pcurves, and the kernel's reader sets both each time
// it meets the edge in the loop: the last meeting wins. Met last against the
// direction of its curve, the edge gets them swapped, its face's boundary
// runs along the wrong side of the seam in the parameter plane and the
// reader's healing keeps the wrong part of the surface (a sphere fused with
// another came back as the cap they share: volume 1,032 for 5,220). Which
// meeting comes last depends on where the writer starts the loop, so each
// loop with a seam is started where every seam edge is met against its curve
// before it is met along it. A loop is a cycle: its start changes nothing
// else of what it bounds.
// `room` is kept from loop to loop.
struct SeamRoom {
  std::vector<std::pair<int, int>> seams;  // (position along, position against)
  std::unordered_map<const Standard_Transient*, int> first;
};

void start_loop_for_seams(StepShape_EdgeLoop& loop, SeamRoom& room) {
  const Handle(StepShape_HArray1OfOrientedEdge) list = loop.EdgeList();
  if (list.IsNull() || list->Length() < 2) return;
  const int n = list->Length(), lower = list->Lower();
  auto edge_at = [&](int i) -> Handle(StepShape_Edge) {
    const Handle(StepShape_OrientedEdge)& oriented = list->Value(lower + i);
    return oriented.IsNull() ? Handle(StepShape_Edge)() : oriented->EdgeElement();
  };
  // Along its curve: the way the reader takes the edge's own direction.
  auto along = [&](int i) {
    const Handle(StepShape_EdgeCurve) curve = Handle(StepShape_EdgeCurve)::DownCast(edge_at(i));
    return list->Value(lower + i)->Orientation() == (curve.IsNull() || curve->SameSense());
  };
  auto& [seams, first] = room;
  seams.clear();
  first.clear();
  for (int i = 0; i < n; ++i) {
    const Handle(StepShape_Edge) edge = edge_at(i);
    if (edge.IsNull()) continue;
    auto [it, added] = first.emplace(edge.get(), i);
    if (added) continue;
    const int j = it->second;
    if (along(i) != along(j)) seams.emplace_back(along(i) ? i : j, along(i) ? j : i);
  }
  // Started at s, the meeting against the curve (r) comes before the one
  // along it (f) when s lies in (f, r] around the loop; where such arcs
  // meet, they meet up to some r.
  auto safe = [&](int s) {
    for (const auto& [f, r] : seams)
      if ((r - s + n) % n > (f - s + n) % n) return false;
    return true;
  };
  if (seams.empty() || safe(0)) return;
  for (const auto& seam : seams) {
    const int s = seam.second;
    if (!safe(s)) continue;
    Handle(StepShape_HArray1OfOrientedEdge) rotated = new StepShape_HArray1OfOrientedEdge(1, n);
    for (int i = 0; i < n; ++i) rotated->SetValue(1 + i, list->Value(lower + (s + i) % n));
    loop.SetEdgeList(rotated);
    return;
  }
  // No start serves every seam of such a loop: it stays as the writer made
  // it. None was met in nimbal's shapes nor in the real files tried.
}

// One pass over the writer's model before it is written: sphere lines and
// loops with seams as readers take them right. Returns how many faces the
// model holds.
std::size_t prepare_model(const Handle(StepData_StepModel)& model) {
  if (model.IsNull()) return 0;
  // In the unit the writer gave the sphere's parameters (radians unless the
  // kernel's angle factor says degrees).
  const double half_turn = M_PI * StepData_GlobalFactors::Intance().FactorRadianDegree();
  SeamRoom room;
  std::size_t faces = 0;
  for (int e = 1, entities = model->NbEntities(); e <= entities; ++e) {
    const Handle(Standard_Transient) entity = model->Value(e);
    if (entity.IsNull()) continue;
    if (entity->IsKind(STANDARD_TYPE(StepShape_Face)))
      ++faces;
    else if (entity->IsKind(STANDARD_TYPE(StepGeom_Pcurve)))
      start_sphere_line_at_bound(static_cast<StepGeom_Pcurve&>(*entity), half_turn);
    else if (entity->IsKind(STANDARD_TYPE(StepShape_EdgeLoop)))
      start_loop_for_seams(static_cast<StepShape_EdgeLoop&>(*entity), room);
  }
  return faces;
}

bool commit_written(TempFile& tmp, bool written) {
  if (written && tmp.commit()) return true;
  if (!tmp.why().empty()) drulen_logger.warning(tmp.why());
  return false;
}

bool write_step(const Shapes& shapes, const std::string& filename) {
  require_plain_name(filename);
  // The writer's model takes the schema when it is made, and the settings
  // exist once the controller is initialised: set them in between, or the
  // first file of a process comes out in the default schema.
  STEPControl_Controller::Init();
  StaticSettings settings;
  settings.set("write.step.schema", "AP203");
  // Compounds as the kernel's writer writes them by default: an assembly of
  // their members, a part placed twice written once, points outside any
  // edge kept (without assemblies the writer drops them). Set here so a
  // host's own setting does not reach nimbal's files.
  settings.set("write.step.assembly", step_assembly_mode());
  // Edges carry their pcurves, as the writer's default does: readers trim
  // faces of other programs' files by them (without them some come back
  // larger or invalid). Loops start where readers take seams right.
  settings.set("write.surfacecurve.mode", step_surface_curve_mode());
  STEPControl_Writer writer;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i].IsNull()) throw kernel::KernelError("shape " + std::to_string(i) + " is null");
    // Each shape stays a root of its own; the model's graph is computed once,
    // with the last shape, instead of after every shape (which is quadratic).
    const bool last = i + 1 == shapes.size();
    IFSelect_ReturnStatus status = writer.Transfer(shapes[i], STEPControl_AsIs, /*compgraph=*/last);
    if (status != IFSelect_RetDone)
      throw kernel::KernelError("shape " + std::to_string(i) + " could not be transferred");
  }
  const std::size_t written = prepare_model(writer.Model());
  // A file that lacks part of a shape would read back as another shape.
  const std::size_t wanted = faces_wanted(shapes);
  if (written < wanted) {
    const std::size_t n = wanted - written;
    throw kernel::KernelError(std::to_string(n) + (n == 1 ? " face" : " faces") + " could not be written");
  }
  TempFile tmp(filename);
  if (!tmp.ok()) return commit_written(tmp, false);
  return commit_written(tmp, writer.Write(tmp.path().c_str()) == IFSelect_RetDone);
}

bool write_iges(const Shapes& shapes, const std::string& filename) {
  require_plain_name(filename);
  // The kernel's default writer: faces as trimmed surfaces, what other
  // programs reading IGES expect.
  IGESControl_Writer writer;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i].IsNull()) throw kernel::KernelError("shape " + std::to_string(i) + " is null");
    if (!writer.AddShape(shapes[i]))
      throw kernel::KernelError("shape " + std::to_string(i) + " could not be transferred");
  }
  writer.ComputeModel();
  TempFile tmp(filename);
  if (!tmp.ok()) return commit_written(tmp, false);
  return commit_written(tmp, writer.Write(tmp.path().c_str()));
}

}  // namespace

int step_surface_curve_mode() { return 1; }

int step_assembly_mode() { return 2; }

// One thread at a time in the kernel's exchange code, process-wide. The wait
// happens with the embedding layer's lock released: the holder may need it.
std::recursive_mutex& exchange_mutex() {
  static std::recursive_mutex m;
  return m;
}

ExchangeLock::ExchangeLock() {
  kernel::WaitScope waiting;
  exchange_mutex().lock();
}

ExchangeLock::~ExchangeLock() { exchange_mutex().unlock(); }

bool Drulen::ops::export_shapes_to_step(const Shapes& shapes, const std::string& filename) {
  return detail::guarded(GuardedOp::export_step, false, [&] {
    ExchangeLock lock;
    return write_step(shapes, filename);
  });
}

bool Drulen::ops::export_step(const TopoDS_Shape& shape, const std::string& filename) {
  return export_shapes_to_step(Shapes{shape}, filename);
}

bool Drulen::ops::export_shapes_to_iges(const Shapes& shapes, const std::string& filename) {
  return detail::guarded(GuardedOp::export_iges, false, [&] {
    ExchangeLock lock;
    return write_iges(shapes, filename);
  });
}

bool Drulen::ops::export_iges(const TopoDS_Shape& shape, const std::string& filename) {
  return export_shapes_to_iges(Shapes{shape}, filename);
}

TopoDS_Shape Drulen::ops::import_with_reader(XSControl_Reader&, const std::string& filename,
                                             const std::string& file_type) {
  const auto kind = file_type == "IGES" ? reader::Request::read_iges_file : reader::Request::read_step_file;
  return import_named(kind, filename, file_type);
}

Shapes Drulen::ops::import_step_buffers(const std::vector<StepBuffer>& buffers) {
  Shapes shapes;
  shapes.reserve(buffers.size());
  for (const StepBuffer& buffer : buffers)
    shapes.push_back(import_one(reader::Request::read_step_buffer, buffer.name, std::string(buffer.bytes),
                                buffer.name, "STEP"));
  return shapes;
}

Shapes Drulen::ops::import_native_buffers(const std::vector<StepBuffer>& buffers) {
  Shapes shapes;
  shapes.reserve(buffers.size());
  for (const StepBuffer& buffer : buffers)
    shapes.push_back(import_one(reader::Request::read_native_buffer, buffer.name, std::string(buffer.bytes),
                                buffer.name, "native"));
  return shapes;
}


TopoDS_Shape Drulen::ops::import_file(const std::string& filename) {
  std::string lower(filename);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::optional<reader::Request> kind;
  std::string file_type;
  if (ends_with(lower, ".step") || ends_with(lower, ".stp")) {
    kind = reader::Request::read_step_file;
    file_type = "STEP";
  } else if (ends_with(lower, ".iges") || ends_with(lower, ".igs")) {
    kind = reader::Request::read_iges_file;
    file_type = "IGES";
  } else {
    drulen_logger.warning("Unsupported file format: " + filename);
    return TopoDS_Shape();
  }
  return import_named(*kind, filename, file_type);
}

WholeReads::WholeReads() : outer_(t_whole_reads) { t_whole_reads = this; }

WholeReads::~WholeReads() { t_whole_reads = outer_; }

WholeReads* WholeReads::current() { return t_whole_reads; }

StoppedReads::StoppedReads() : outer_(t_stopped_reads) { t_stopped_reads = this; }

StoppedReads::~StoppedReads() { t_stopped_reads = outer_; }

StoppedReads* StoppedReads::current() { return t_stopped_reads; }

void Drulen::cancel_imports() { reader::cancel_imports(); }

void Drulen::set_import_deadline(std::optional<double> seconds) { reader::set_import_deadline(seconds); }

TopoDS_Shape reader::import_for_test(Request kind, const std::string& a, const std::string& name) {
  return import_one(kind, a, std::string(), name, "STEP");
}

void reader::prepare_reads() {
  // Each request is read in a child of the process that calls this: set up
  // here, the formats' tables and a reader of each are not built again for
  // every file. They hold nothing of a file, so every read still starts from
  // the same state.
  STEPControl_Controller::Init();
  IGESControl_Controller::Init();
  ready_reader<STEPControl_Reader>() = std::make_shared<STEPControl_Reader>();
  ready_reader<IGESControl_Reader>() = std::make_shared<IGESControl_Reader>();
}

reader::Outcome reader::serve_read(Request kind, const std::string& a, const std::string& b) {
  switch (kind) {
    case Request::read_step_file:
    case Request::read_iges_file: {
      // `a` is the path to read, `b` the name the host gave.
      const bool iges = kind == Request::read_iges_file;
      const std::string& name = b.empty() ? a : b;
      {
        FileText file(a);
        if (!file.readable() || !begins_as(file.text(), iges)) {
          Outcome o;
          o.kind = Outcome::Kind::refused;
          return o;
        }
        if (auto token = overflowing_real(file.text(), iges)) return refused_number(*token);
        if (!iges)
          if (auto repeated = detail::repeated_entity_number(file.text())) return refused_entity_number(*repeated);
      }
      if (iges) return read_with<IGESControl_Reader>("IGES", name, [&](auto& r) { return r.ReadFile(a.c_str()); });
      return read_with<STEPControl_Reader>("STEP", name, [&](auto& r) { return r.ReadFile(a.c_str()); });
    }
    case Request::read_step_buffer: {
      if (auto token = overflowing_real(b, false)) return refused_number(*token);
      if (auto repeated = detail::repeated_entity_number(b)) return refused_entity_number(*repeated);
      std::istringstream in(b, std::ios::binary);
      return read_with<STEPControl_Reader>("STEP", a, [&](auto& r) { return r.ReadStream(a.c_str(), in); });
    }
    case Request::read_native_buffer: {
      Outcome o;
      o.shape = shape_from_bytes(b);
      o.kind = o.shape.IsNull() ? Outcome::Kind::null_shape : Outcome::Kind::shape;
      return vetted(std::move(o), "native", a);
    }
    default: break;
  }
  return failed("not a read");
}

}  // namespace nimbal::services
