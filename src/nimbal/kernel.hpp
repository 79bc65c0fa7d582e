// What the system needs to look at a kernel shape: measures, extent,
// sub-shapes in the kernel's own numbering, validity, and the text of a
// kernel error; and the one wire builder the services share.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt.hxx>

namespace nimbal::kernel {

// The shape's type and orientation, and a copy of it reversed; a null shape
// is refused with Standard_NullObject, where the kernel would dereference it.
TopAbs_ShapeEnum shape_type(const TopoDS_Shape& shape);
TopAbs_Orientation orientation(const TopoDS_Shape& shape);
TopoDS_Shape reversed(const TopoDS_Shape& shape);

// How a shape shows itself: "<TopoDS_Solid>", "<TopoDS_Shape (null)>".
std::string describe(const TopoDS_Shape& shape);

// Shapes are equal as sub-shapes are in TopExp::MapShapes: the same
// topology and location, whatever the orientation; the hash agrees.
bool not_same(const TopoDS_Shape& a, const TopoDS_Shape& b);
int hash_code(const TopoDS_Shape& shape);

// Measures of the whole shape (0 for a null shape): volume of its solids,
// area of its faces, length of its unique edges.
double volume(const TopoDS_Shape& shape);
double area(const TopoDS_Shape& shape);
double length(const TopoDS_Shape& shape);

// xmin, ymin, zmin, xmax, ymax, zmax.
using Bounds = std::tuple<double, double, double, double, double, double>;
// Exact (not enlarged) bounds; none for a null or empty shape.
std::optional<Bounds> bounding_box(const TopoDS_Shape& shape);

// Unique sub-shapes of `type`, in the order of TopExp::MapShapes: position i
// is the sub-shape index i used by fillets, rounds and selection.
std::vector<TopoDS_Shape> sub_shapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum type);

// BRepCheck_Analyzer's verdict; a null shape is not valid, nor one whose
// geometry is not finite (the checker would crash on it).
bool is_valid(const TopoDS_Shape& shape);

// Validity vouched for, so that the checker need not run again: `shape` is
// valid when `premise` is (by construction: an operation that makes valid
// results of valid inputs made it from `premise`), or valid as it is when
// `premise` is null. Keyed by the shape's topology, not its place: a rigid
// move keeps a shape valid. A bounded number of shapes is remembered.
void vouch_valid(const TopoDS_Shape& shape, const TopoDS_Shape& premise = TopoDS_Shape());
// Whether validity was vouched for (the checker does not run on `shape`;
// a premise's may).
bool known_valid(const TopoDS_Shape& shape);
// is_valid(shape), unless validity was vouched for: then the premise's
// (itself looked up first). A shape the checker passes is vouched for.
bool checked_valid(const TopoDS_Shape& shape);
// Whether `place` only moves (no scale, no mirror): distances and
// tolerances mean the same after it.
bool moves_only(const TopLoc_Location& place);

// Whether `face` is a planar face bounded by one loop of straight edges that
// the checker surely passes, decided from a few distances: one line on the
// plane per edge, within half the edge's tolerance of its line in space,
// vertices within half theirs of the ends (no tighter than the edges), the
// sides crossing only where they meet, running anticlockwise, none nearly
// parallel to the next, apart from the others by ten tolerances (at least
// 1e-7), placed by moves only (no scale, no mirror), and nothing else the
// checker reads (a polygon, a point on a vertex). False leaves the verdict
// to the checker.
bool plain_polygon_face(const TopoDS_Shape& face);
// Whether the checker surely passes `face`, made from `before` (a face of a
// valid shape, on the same surface, placed and turned the same, without a
// seam) by keeping at least two of its wires as they were and replacing
// others: no vertex holds a point on a surface, the kept wires share no
// vertex with the new wires nor with those they replaced,
// the checker passes the new wires' edges, vertices and wires on the face,
// no edge of a new wire crosses another wire other than at shared vertices
// (edge pairs of a kept wire and an edge the new wire took over from a
// replaced one, met in the same order, were tested before), and one wire
// holds the others as an outline holds its holes. False leaves the verdict
// to the checker.
bool passes_with_kept_wires(const TopoDS_Face& face, const TopoDS_Face& before);

// The checker's verdict on `result`, made of `inputs` by an operation: where
// every input is vouched for, the faces the result shares with them (the
// same faces, placed the same) are not checked again, nor plain polygons
// (plain_polygon_face); a face that kept wires of an input's face is
// checked from what it changed where passes_with_kept_wires proves it; the
// other faces, and every shell and solid, are.
// The faces are checked side by side on the kernel's thread pool, one
// analyzer each, where they are work enough (curved ones, or many planes)
// and the process already runs another thread (not in a forked child).
// Otherwise checked_valid(result). A result that passes is vouched for.
bool checked_valid_since(const TopoDS_Shape& result, const std::vector<TopoDS_Shape>& inputs);

// Whether this process is a child forked from the one whose kernel thread
// pool it holds (the one the library was loaded in, unless it started its
// own: start_own_pool): the pool has no workers there, and whatever waits
// for them waits for ever.
bool forked_child();

// Starts the kernel's thread pool in this process and takes it as its own,
// so that forked_child() is false here: for a child forked from a process
// that never started the pool (a reader's request child, while it waits
// for its request).
void start_own_pool();

// The kernel's checker's verdict on `shape`, with no memo: where
// checked_valid_since would check its faces side by side, they are (one
// analyzer each), then its shells and solids and what lies outside its
// faces; otherwise one analyzer checks it whole.
bool checker_passes(const TopoDS_Shape& shape);

// Where the shape's geometry holds NaN or an infinity ("vertex 3 at (nan,
// 0, 0)": a vertex point or tolerance, a number a curve, curve on a surface
// or surface is made of, a point on one, the bounding box); none when it is
// finite throughout, or null. Runs no algorithm that such numbers upset.
std::optional<std::string> non_finite_geometry(const TopoDS_Shape& shape);

// non_finite_geometry but for the bounding box of the whole shape: for a
// caller that boxes each face itself and asks finite_box of each box. Its
// faces are walked side by side where they are many and pool_ready().
std::optional<std::string> non_finite_numbers(const TopoDS_Shape& shape);
// Whether the box's corners are finite (a void box is).
bool finite_box(const Bnd_Box& box);

// Whether work may go side by side on the kernel's pool here: this process
// runs a thread besides this one already (the first thread a process starts
// makes every later allocation pay for locking) and is not a forked child of
// the pool's owner (the pool has no workers there).
bool pool_ready();

// The wire of straight edges through `points` in order, plus an edge from the
// last point back to the first when `closing_edge`: the wire the kernel's
// wire builder gives for those edges added one by one (the same edges,
// orientations, shared vertices and closed flag), in linear time where the
// builder searches every vertex so far for each edge. Coincident
// consecutive points raise the edge maker's error, as there; a wire the
// builder reports unfinished is null.
TopoDS_Wire polyline_wire(const std::vector<gp_Pnt>& points, bool closing_edge);

// "Standard_ConstructionError: message" (the message may be empty).
std::string failure_text(const Standard_Failure& failure);

// How the embedding layer reads the exception being handled, set once by it
// (all called inside a handler): the text of an error of its own (none for
// the core's, which the core words itself); the text the host prints for
// the exception as it would raise it (none when it cannot print it); and
// whether the core's handlers may catch it (a host's interrupt or exit
// request must pass through).
struct HostErrorPolicy {
  std::optional<std::string> (*own_text)() = nullptr;
  std::optional<std::string> (*printed)() = nullptr;
  bool (*catchable)() = nullptr;
};
void set_host_error_policy(const HostErrorPolicy& policy);
// Inside a handler: the exception's text ("Standard_DomainError: ..." for a
// kernel failure, "unknown error" for one of no known kind), the host's
// printed text of it, and whether a core handler may catch it.
std::string current_error_text();
std::optional<std::string> current_error_printed();
bool current_error_catchable();

// How the embedding layer lets its other threads run while a thread of the
// core waits for another (the Python face releases its interpreter lock, so
// that a thread holding the exchange lock can still log). `release` returns
// what `restore` takes back; set once by the embedding layer.
struct WaitHooks {
  void* (*release)() = nullptr;
  void (*restore)(void*) = nullptr;
};
void set_wait_hooks(const WaitHooks& hooks);

// The embedding layer's lock released for the scope of a wait.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  void* state_;
};

// How a long wait of the core (a read in the reader process) asks the
// embedding layer whether the host wants it stopped: `check` returns
// normally to let the wait go on, and throws the host's own interrupt to end
// it (the Python face raises a pending KeyboardInterrupt in its main
// thread). Called every few tenths of a second, without the embedding
// layer's lock; set once by the embedding layer.
void set_interrupt_check(void (*check)());
// Calls the check set, if any; what it throws goes on.
void check_interrupt();

// Sends the kernel's own messages (exchange statistics, warnings) to the
// logger "nimbal.kernel" instead of standard output. Idempotent.
void route_kernel_messages();

// Thrown where the core reports a kernel failure it detected itself.
struct KernelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace nimbal::kernel
