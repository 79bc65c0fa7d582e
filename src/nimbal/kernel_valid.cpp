// Validity the kernel's checker need not find again: the checker costs many
// times the operations it guards (a prism of a rectangle: twenty times).
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <atomic>
#include <cmath>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <thread>
#include <vector>

#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepCheck_Solid.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <OSD_Parallel.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_TShape.hxx>
#include <gp_Trsf.hxx>

#include "nimbal/kernel.hpp"

namespace nimbal::kernel {

namespace {

// The process whose kernel thread pool this is: the one the kernel library
// was loaded in, or one that started its own (start_own_pool). Any other pid
// seen later is a forked child of it.
std::atomic<pid_t> pool_owner{::getpid()};

// Shapes held so that their TShapes keep their addresses; the oldest go
// first. Few: a held shape is memory a removed one would have freed.
constexpr std::size_t kVouchedKept = 256;

constexpr std::size_t kShortcuts = static_cast<std::size_t>(Shortcut::side_by_side) + 1;

// How often each shortcut decided: this process's own, or, where
// NIMBAL_SHORTCUT_COUNTS names a file, counts kept in it and shared with
// every process that names it (a host and the reader processes it starts,
// which decide for fillets and reads), for a test that asks what each
// decided.
std::atomic<long long>* decided() {
  static std::atomic<long long>* counts = [] {
    const std::size_t bytes = kShortcuts * sizeof(std::atomic<long long>);
    if (const char* path = std::getenv("NIMBAL_SHORTCUT_COUNTS"); path && *path) {
      const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        void* at = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0
                       ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
        ::close(fd);
        if (at != MAP_FAILED) return static_cast<std::atomic<long long>*>(at);
      }
    }
    return new std::atomic<long long>[kShortcuts]();
  }();
  return counts;
}

void count(Shortcut s) { decided()[static_cast<std::size_t>(s)].fetch_add(1, std::memory_order_relaxed); }

struct Premise {
  TopoDS_Shape shape;  // null: valid as it is
  VouchedBy by = VouchedBy::checker;
};

struct Vouched {
  std::mutex mutex;
  // TShape -> the shape it is valid with.
  std::unordered_map<const TopoDS_TShape*, Premise> premise;
  std::deque<TopoDS_Shape> held;
};

Vouched& vouched() {
  // Never destroyed: a thread may still check while the process exits.
  static Vouched* v = [] {
    auto* made = new Vouched;
    // A fork while another thread holds the lock would leave it held for
    // ever in the child: the forking thread takes it first.
    ::pthread_atfork([] { vouched().mutex.lock(); }, [] { vouched().mutex.unlock(); },
                     [] { vouched().mutex.unlock(); });
    return made;
  }();
  return *v;
}

// A location that only moves (no scale, no mirror), by finite numbers,
// keeps validity: a valid shape placed so has finite coordinates.
bool rigid(const TopoDS_Shape& shape) {
  if (!moves_only(shape.Location())) return false;
  const gp_Trsf& t = shape.Location().Transformation();
  const gp_XYZ& move = t.TranslationPart();
  if (!std::isfinite(move.X()) || !std::isfinite(move.Y()) || !std::isfinite(move.Z())) return false;
  const gp_Mat& turn = t.HVectorialPart();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c)
      if (!std::isfinite(turn(r, c))) return false;
  return true;
}

// Whether validity was vouched for, without running the checker on `shape`
// itself (a premise may be checked).
// Whether `shape` is remembered, and how.
std::optional<Premise> premise_of(const TopoDS_Shape& shape) {
  if (full_check() || shape.IsNull() || !rigid(shape)) return std::nullopt;
  Vouched& v = vouched();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.premise.find(shape.TShape().get());
  if (it == v.premise.end()) return std::nullopt;
  return it->second;
}

// The verdict a remembered shape is given, counted as the shortcut that
// gave it when `counted`.
bool remembered_verdict(const Premise& premise, bool counted) {
  if (counted)
    count(!premise.shape.IsNull()                   ? Shortcut::prism
          : premise.by == VouchedBy::construction ? Shortcut::construction
                                                   : Shortcut::memo);
  return premise.shape.IsNull() || checked_valid(premise.shape);
}

bool vouched_for(const TopoDS_Shape& shape, bool counted = true) {
  const std::optional<Premise> premise = premise_of(shape);
  return premise && remembered_verdict(*premise, counted);
}

bool no_error(const BRepCheck_ListOfStatus& statuses) {
  return statuses.IsEmpty() || statuses.First() == BRepCheck_NoError;
}

// The checker's verdict on the shells and solids of `shape` alone, as the
// whole checker gives it: each solid, each shell, each shell in its solid.
bool shells_and_solids_pass(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape in_solids;
  for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
    const TopoDS_Solid& solid = TopoDS::Solid(s.Current());
    Handle(BRepCheck_Solid) checked = new BRepCheck_Solid(solid);
    if (!no_error(checked->Status())) return false;
    for (TopExp_Explorer sh(solid, TopAbs_SHELL); sh.More(); sh.Next()) {
      Handle(BRepCheck_Shell) shell = new BRepCheck_Shell(TopoDS::Shell(sh.Current()));
      shell->InContext(solid);
      if (!no_error(shell->Status())) return false;
      if (shell->IsStatusOnShape(solid) && !no_error(shell->StatusOnShape(solid))) return false;
      in_solids.Add(sh.Current());
    }
  }
  for (TopExp_Explorer sh(shape, TopAbs_SHELL); sh.More(); sh.Next()) {
    if (in_solids.Contains(sh.Current())) continue;
    Handle(BRepCheck_Shell) shell = new BRepCheck_Shell(TopoDS::Shell(sh.Current()));
    if (!no_error(shell->Status())) return false;
  }
  return true;
}

// Adds to `to` what no face of `shape` holds, as the whole checker looks at
// it: each wire as a wire (its edges joined is its own status), the edges
// no such wire holds, and the vertices no edge holds; whether there was any.
bool add_what_no_face_holds(const TopoDS_Shape& shape, TopoDS_Compound& to) {
  BRep_Builder builder;
  bool any = false;
  TopTools_IndexedMapOfShape in_wires;
  for (TopExp_Explorer w(shape, TopAbs_WIRE, TopAbs_FACE); w.More(); w.Next()) {
    builder.Add(to, w.Current());
    TopExp::MapShapes(w.Current(), TopAbs_EDGE, in_wires);
    any = true;
  }
  for (TopExp_Explorer e(shape, TopAbs_EDGE, TopAbs_FACE); e.More(); e.Next()) {
    if (in_wires.Contains(e.Current())) continue;
    builder.Add(to, e.Current());
    any = true;
  }
  for (TopExp_Explorer v(shape, TopAbs_VERTEX, TopAbs_EDGE); v.More(); v.Next()) {
    builder.Add(to, v.Current());
    any = true;
  }
  return any;
}

// The checker's verdict on what lies outside the faces of `shape`: its
// shells and solids, and what no face holds.
bool rest_passes(const TopoDS_Shape& shape) {
  if (!shells_and_solids_pass(shape)) return false;
  TopoDS_Compound rest;
  BRep_Builder().MakeCompound(rest);
  return !add_what_no_face_holds(shape, rest) || BRepCheck_Analyzer(rest).IsValid();
}

// A planar face costs the checker a fraction of a curved one.
constexpr double kPlaneCheckWork = 0.125;
// The work from which checking faces side by side pays: below it (the
// fourteen planes of two fused boxes) waking the pool costs what it saves.
constexpr double kSideBySideWork = 2.0;

// Whether faces are checked side by side on the kernel's pool: where they
// are work enough and the pool is ready (a process's first extra thread
// slows every later allocation, which costs more than checking side by
// side saves).
bool side_by_side(const std::vector<TopoDS_Shape>& faces) {
  if (faces.size() < 2 || !pool_ready()) return false;
  double work = 0.0;
  for (const TopoDS_Shape& f : faces) {
    TopLoc_Location place;
    const Handle(Geom_Surface)& surface = BRep_Tool::Surface(TopoDS::Face(f), place);
    work += !surface.IsNull() && surface->IsKind(STANDARD_TYPE(Geom_Plane)) ? kPlaneCheckWork : 1.0;
    if (work >= kSideBySideWork) return true;
  }
  return false;
}

// The checker's verdict on `faces`, one analyzer each, and `rest`'s (the
// shells and solids, say), all side by side on the kernel's pool: the
// largest faces and `rest` start first, so that the longest check does not
// start last. A failure is raised on the caller's thread as the checks one
// after the other would raise it: a face's first, in their order, then
// none once a face is invalid, then `rest`'s.
bool pass_on_pool(const std::vector<TopoDS_Shape>& faces, const std::function<bool()>& rest) {
  count(Shortcut::side_by_side);
  const int n = static_cast<int>(faces.size());
  std::vector<std::pair<int, int>> by_size;  // (edges, face)
  by_size.reserve(faces.size());
  for (int i = 0; i < n; ++i) {
    int edges = 0;
    for (TopExp_Explorer e(faces[static_cast<std::size_t>(i)], TopAbs_EDGE); e.More(); e.Next()) ++edges;
    by_size.emplace_back(edges, i);
  }
  std::sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::atomic<bool> faces_valid{true}, rest_valid{true};
  std::vector<std::exception_ptr> failures(faces.size());
  std::exception_ptr rest_failure;
  OSD_Parallel::For(0, n + (rest ? 1 : 0), [&](int k) {
    if (!faces_valid.load(std::memory_order_relaxed) || !rest_valid.load(std::memory_order_relaxed)) return;
    if (k == 0 && rest) {
      try {
        if (!rest()) rest_valid = false;
      } catch (...) {
        rest_failure = std::current_exception();
        rest_valid = false;
      }
      return;
    }
    const int i = by_size[static_cast<std::size_t>(rest ? k - 1 : k)].second;
    try {
      if (!BRepCheck_Analyzer(faces[static_cast<std::size_t>(i)]).IsValid()) faces_valid = false;
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
      faces_valid = false;
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  if (!faces_valid) return false;
  if (rest_failure) std::rethrow_exception(rest_failure);
  return rest_valid;
}

// The checker's verdict on `faces` together, as one analyzer of their
// compound gives it. A face's verdict reads its own status and those of its
// wires, edges and vertices in its context (an edge is checked on each face
// that holds it, a vertex on each of its edges and faces), and nothing one
// face's check records is read by another's: the faces' verdicts together
// are the compound's. So each face may have an analyzer of its own. Then
// `rest`'s verdict, beside the faces' where they go side by side.
bool faces_pass(const std::vector<TopoDS_Shape>& faces, const std::function<bool()>& rest) {
  if (side_by_side(faces)) return pass_on_pool(faces, rest);
  TopoDS_Compound together;
  BRep_Builder builder;
  builder.MakeCompound(together);
  for (const TopoDS_Shape& f : faces) builder.Add(together, f);
  return BRepCheck_Analyzer(together).IsValid() && rest();
}

}  // namespace

bool moves_only(const TopLoc_Location& place) {
  return std::abs(place.Transformation().ScaleFactor() - 1.0) <= 1e-12;
}

bool forked_child() { return ::getpid() != pool_owner.load(); }

bool pool_ready() { return !__libc_single_threaded && !forked_child(); }

void start_own_pool() {
  // Items that take a while, so the pool's workers start and join in.
  OSD_Parallel::For(0, 4 * OSD_Parallel::NbLogicalProcessors(),
                    [](int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  pool_owner = ::getpid();
}

bool full_check() {
  static const bool on = [] {
    const char* v = std::getenv("NIMBAL_FULL_CHECK");
    return v != nullptr && std::string(v) == "1";
  }();
  return on;
}

std::vector<std::pair<std::string, long long>> shortcut_counts() {
  static const char* const names[kShortcuts] = {"construction", "memo",    "prism",
                                                "kept_faces",   "polygon", "side_by_side"};
  std::vector<std::pair<std::string, long long>> out;
  for (std::size_t i = 0; i < kShortcuts; ++i) out.emplace_back(names[i], decided()[i].load());
  return out;
}

bool checker_passes(const TopoDS_Shape& shape) {
  if (full_check()) return BRepCheck_Analyzer(shape).IsValid();
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, TopAbs_FACE, map);
  std::vector<TopoDS_Shape> faces;
  faces.reserve(static_cast<std::size_t>(map.Extent()));
  for (int i = 1; i <= map.Extent(); ++i) faces.push_back(map(i));
  if (!side_by_side(faces)) return BRepCheck_Analyzer(shape).IsValid();
  return pass_on_pool(faces, [&] { return rest_passes(shape); });
}

void vouch_valid(const TopoDS_Shape& shape, const TopoDS_Shape& premise, VouchedBy by) {
  if (full_check() || shape.IsNull() || !rigid(shape)) return;
  Vouched& v = vouched();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto [it, added] = v.premise.emplace(shape.TShape().get(), Premise{premise, by});
  if (!added) {
    // Unconditional validity is never weakened to a premise.
    if (!it->second.shape.IsNull()) it->second = Premise{premise, by};
    return;
  }
  v.held.push_back(shape);
  if (v.held.size() > kVouchedKept) {
    v.premise.erase(v.held.front().TShape().get());
    v.held.pop_front();
  }
}

bool checked_valid(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return false;
  if (const std::optional<Premise> premise = premise_of(shape)) return remembered_verdict(*premise, true);
  if (!is_valid(shape)) return false;
  vouch_valid(shape);
  return true;
}

bool known_valid(const TopoDS_Shape& shape) { return vouched_for(shape); }

bool known_valid_uncounted(const TopoDS_Shape& shape) { return vouched_for(shape, false); }

bool checked_valid_since(const TopoDS_Shape& result, const std::vector<TopoDS_Shape>& inputs) {
  if (result.IsNull()) return false;
  if (full_check()) return is_valid(result);
  if (vouched_for(result)) return true;
  bool inputs_valid = !inputs.empty();
  for (const TopoDS_Shape& in : inputs) inputs_valid = inputs_valid && vouched_for(in);
  if (!inputs_valid || !rigid(result)) return checked_valid(result);
  // A face the operation left as it was (the same face, placed the same)
  // was checked with its edges and vertices as part of a valid input, its
  // geometry found finite with it.
  TopTools_IndexedMapOfShape kept;
  for (const TopoDS_Shape& in : inputs) TopExp::MapShapes(in, TopAbs_FACE, kept);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(result, TopAbs_FACE, faces);
  // Without a face of its own the result is checked whole (a compound of
  // edges, say): nothing here proves it.
  if (faces.Extent() == 0) return checked_valid(result);
  std::vector<TopoDS_Shape> touched;
  TopoDS_Compound changed;
  BRep_Builder builder;
  builder.MakeCompound(changed);
  for (int i = 1; i <= faces.Extent(); ++i)
    if (!kept.Contains(faces(i))) {
      touched.push_back(faces(i));
      builder.Add(changed, faces(i));
    }
  add_what_no_face_holds(result, changed);
  if (non_finite_geometry(changed)) return false;
  if (touched.size() < static_cast<std::size_t>(faces.Extent())) count(Shortcut::kept_faces);
  // Finite: the polygon test's distances are numbers.
  touched.erase(std::remove_if(touched.begin(), touched.end(),
                               [](const TopoDS_Shape& f) {
                                 if (!plain_polygon_face(f)) return false;
                                 count(Shortcut::polygon);
                                 return true;
                               }),
                touched.end());
  const auto rest = [&] { return rest_passes(result); };
  if (!(touched.empty() ? rest() : faces_pass(touched, rest))) return false;
  vouch_valid(result);
  return true;
}

}  // namespace nimbal::kernel
