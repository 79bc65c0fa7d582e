// What a reader gives is looked at before the host sees it: a damaged file
// can transfer into NaN coordinates or a shell with nothing in it, and the
// reader reports success for both. Some damage is refused from the file's
// text, before the kernel reads it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <unordered_set>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepLib.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <OSD_Parallel.hxx>
#include <Precision.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopExp_Explorer.hxx>

#include "nimbal/kernel.hpp"
#include "nimbal/limits.hpp"
#include "nimbal/log.hpp"
#include "nimbal/services/drulen_detail.hpp"
#include "nimbal/services/drulen_reader.hpp"

namespace nimbal::services::detail {

namespace {

// Whether the edge measures nothing: no extent beyond a few times the
// kernel's confusion distance (a box keeps a margin of it). Two vertices
// apart decide most edges; a closed edge (a circle's, or a point's) is
// measured.
bool edge_is_point(const TopoDS_Edge& edge) {
  TopoDS_Vertex first, last;
  TopExp::Vertices(edge, first, last);
  if (!first.IsNull() && !last.IsNull() &&
      BRep_Tool::Pnt(first).Distance(BRep_Tool::Pnt(last)) > Precision::Confusion())
    return false;
  const std::optional<kernel::Bounds> box = kernel::bounding_box(edge);
  if (!box) return true;
  const auto& [x0, y0, z0, x1, y1, z1] = *box;
  return std::max({x1 - x0, y1 - y0, z1 - z0}) <= 10 * Precision::Confusion();
}

// A face whose edges are all points (damage in a pointer column gives such
// faces) bounds nothing, and the STEP writer leaves it out of the file.
bool face_of_points(const TopoDS_Shape& face) {
  bool any = false;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    if (!edge_is_point(TopoDS::Edge(e.Current()))) return false;
    any = true;
  }
  return any;
}

// The loose box of a face or edge: the box BRepBndLib::Add gives from the
// control points and parameter bounds of its geometry, set in `box`; whether
// it lies within the model size limit.
bool loose_box_within(const TopoDS_Shape& shape, Bnd_Box& box) {
  BRepBndLib::Add(shape, box, /*useTriangulation=*/false);
  if (box.IsVoid() || box.IsOpen()) return false;
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return std::max({-x0, -y0, -z0, x1, y1, z1}) <= kMaxCoordinate;
}

// Whether a face can be taken at its loose box: that lies within the model
// size limit and holds each of its edges' loose boxes, with room of its own
// size. An edge far off its face (a curve on its surface with a pole at
// 2^31 gave an edge 10^7 times the size of its face) is damage of the kind
// that sends the exact measure into a loop.
bool face_loosely_bounded(const TopoDS_Shape& face, Bnd_Box& box) {
  if (!loose_box_within(face, box)) return false;
  Bnd_Box room = box;
  room.Enlarge(std::sqrt(box.SquareExtent()));
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    Bnd_Box edge;
    BRepBndLib::Add(e.Current(), edge, /*useTriangulation=*/false);
    if (edge.IsOpen()) return false;
    if (edge.IsVoid()) continue;
    double x0, y0, z0, x1, y1, z1;
    edge.Get(x0, y0, z0, x1, y1, z1);
    if (room.IsOut(gp_Pnt(x0, y0, z0)) || room.IsOut(gp_Pnt(x1, y1, z1))) return false;
  }
  return true;
}

Bnd_Box exact_box(const TopoDS_Shape& shape) {
  Bnd_Box exact;
  BRepBndLib::AddOptimal(shape, exact, /*useTriangulation=*/false, /*useShapeTolerance=*/false);
  return exact;
}

// The box of `shape` as far as the read's refusals need it, or that one of
// its loose boxes is not finite (`finite` false: nothing is measured
// exactly then, where such numbers send the kernel into a loop).
struct ReadBox {
  bool finite = true;
  std::optional<kernel::Bounds> bounds;
  bool face_of_points = false;  // a face whose edges are all points
};

// A face within the model size limit by its loose box, its edges near it,
// is taken at that box; the rest is measured exactly, as
// kernel::bounding_box measures it. The exact box of a B-spline face costs
// many times what reading it did; a face whose
// exact box the kernel never finishes (a pole at 2^31) has edges far off
// it, or reaches beyond the limit. The loose box holds the exact one (where
// the kernel bounds a kind by sampling, up to its samples), so the refusals
// for no extent and for reaching beyond kLargestModelledReal, far above the
// limit, decide as on the exact box. A face whose edges are points may
// have no exact box where its loose box has one: it is measured exactly.
// The faces go side by side where the pool is ready.
// fn(0) .. fn(n - 1), side by side unless `single`; the first failure, in
// index order, raised on the caller's thread.
template <class Fn>
void each_side_by_side(int n, bool single, const Fn& fn) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  OSD_Parallel::For(
      0, n,
      [&](int i) {
        try {
          fn(i);
        } catch (...) {
          failures[static_cast<std::size_t>(i)] = std::current_exception();
        }
      },
      single);
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

ReadBox read_box(const TopoDS_Shape& shape, const TopTools_IndexedMapOfShape& faces) {
  const int n = faces.Extent();
  std::vector<Bnd_Box> boxes(static_cast<std::size_t>(n));
  enum class Kind : char { loose, exact, of_points, not_finite };  // how each face's box is taken
  std::vector<Kind> kind(static_cast<std::size_t>(n), Kind::loose);
  each_side_by_side(n, n < 2 || !kernel::pool_ready(), [&](int i) {
    const auto at = static_cast<std::size_t>(i);
    const bool bounded = face_loosely_bounded(faces(i + 1), boxes[at]);
    if (!kernel::finite_box(boxes[at])) kind[at] = Kind::not_finite;
    else if (face_of_points(faces(i + 1))) kind[at] = Kind::of_points;
    else kind[at] = bounded ? Kind::loose : Kind::exact;
  });
  ReadBox out;
  std::vector<int> far;  // the faces measured exactly
  for (int i = 0; i < n; ++i) {
    const Kind k = kind[static_cast<std::size_t>(i)];
    if (k == Kind::not_finite) {
      out.finite = false;
      return out;
    }
    out.face_of_points = out.face_of_points || k == Kind::of_points;
    if (k != Kind::loose) far.push_back(i);
  }
  std::vector<std::pair<TopoDS_Shape, Bnd_Box>> free_edges;
  for (TopExp_Explorer e(shape, TopAbs_EDGE, TopAbs_FACE); e.More(); e.Next()) {
    Bnd_Box loose_box;
    const bool within = loose_box_within(e.Current(), loose_box);
    if (!kernel::finite_box(loose_box)) {
      out.finite = false;
      return out;
    }
    free_edges.emplace_back(within ? TopoDS_Shape() : e.Current(), loose_box);
  }
  Bnd_Box free_vertices;
  for (TopExp_Explorer v(shape, TopAbs_VERTEX, TopAbs_EDGE); v.More(); v.Next()) {
    Bnd_Box loose_box;  // with its tolerance, as the faces' and edges' are
    BRepBndLib::Add(v.Current(), loose_box, /*useTriangulation=*/false);
    if (!kernel::finite_box(loose_box)) {
      out.finite = false;
      return out;
    }
    BRepBndLib::AddOptimal(v.Current(), free_vertices, false, false);
  }
  // Each may cost more than the read did: side by side.
  each_side_by_side(static_cast<int>(far.size()), far.size() < 2, [&](int k) {
    const int i = far[static_cast<std::size_t>(k)];
    boxes[static_cast<std::size_t>(i)] = exact_box(faces(i + 1));
  });
  Bnd_Box box = free_vertices;
  for (const Bnd_Box& b : boxes) box.Add(b);
  for (const auto& [edge, loose_box] : free_edges) box.Add(edge.IsNull() ? loose_box : exact_box(edge));
  if (box.IsVoid()) return out;
  kernel::Bounds b{};
  auto& [xmin, ymin, zmin, xmax, ymax, zmax] = b;
  box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
  out.bounds = b;
  return out;
}

}  // namespace

std::optional<std::string> refusal_of_read_shape(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return std::nullopt;
  const std::string not_finite = "the shape read has a coordinate that is not finite: ";
  if (std::optional<std::string> where = kernel::non_finite_numbers(shape)) return not_finite + *where;
  // A damaged curve (a pole at 2^31, say) can leave a face whose exact box
  // the kernel never finishes measuring, and the host measures what it
  // shows: such a face is measured here first, where a spin ends only this
  // process. A shape with no extent (its one edge a point) is nothing a host
  // can show.
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  reader::TimeLimit limit(static_cast<unsigned>(5 + std::min(faces.Extent(), 1 << 24) / 20));
  const ReadBox read = read_box(shape, faces);
  // The box's numbers come last of the numbers: it is computed from them.
  if (!read.finite) return not_finite + "the bounding box is not finite";
  if (faces.IsEmpty() && !TopExp_Explorer(shape, TopAbs_EDGE).More())
    return "the shape read has no face or edge: " + kernel::describe(shape);
  const std::optional<kernel::Bounds>& box = read.bounds;
  if (!box) return "the shape read has no extent: " + kernel::describe(shape);
  // A face without bounds (an untrimmed plane: a pointer lost to damage)
  // reaches Precision::Infinite(); no file can hold it, so the shape could
  // never be saved. Nothing real lies beyond the largest coordinate a file
  // may give.
  const auto& [x0, y0, z0, x1, y1, z1] = *box;
  if (std::max({-x0, -y0, -z0, x1, y1, z1}) > kLargestModelledReal)
    return "the shape read is unbounded (a face or edge without bounds): " + kernel::describe(shape);
  if (read.face_of_points)
    return "the shape read has a face without extent (its edges are points): " + kernel::describe(shape);
  // The model's size box: the kernel's booleans crash or spin beyond it.
  // A curve of such size inside a solid of normal size (an ellipse's radius
  // of 4.5e15) is refused too: whatever is imported, a save writes it with
  // the kernel's writer in the host.
  char outside[128];
  std::snprintf(outside, sizeof outside, " (places within %g of the origin, sizes up to %g): ", limits::max_coordinate,
                limits::max_length);
  if (std::max({-x0, -y0, -z0, x1, y1, z1}) > limits::max_coordinate) {
    char extent[160];
    std::snprintf(extent, sizeof extent, "(%g, %g, %g) to (%g, %g, %g)", x0, y0, z0, x1, y1, z1);
    return std::string(kOutsideSizeBox) + outside + "its bounding box runs from " + extent;
  }
  if (std::optional<std::string> where = kernel::numbers_outside(shape, limits::max_length, limits::max_coordinate))
    return std::string(kOutsideSizeBox) + outside + *where;
  return std::nullopt;
}

RefusalAndBytes refusal_and_bytes(const TopoDS_Shape& shape) {
  RefusalAndBytes out;
  each_side_by_side(shape.IsNull() ? 1 : 2, !kernel::pool_ready(), [&](int i) {
    if (i == 0) {
      out.refusal = refusal_of_read_shape(shape);
      return;
    }
    out.bytes = reader::written_bytes(shape);
  });
  return out;
}

bool read_shape_passes_checker(const TopoDS_Shape& shape, const std::string& file_type, const std::string& name) {
  // Many files other programs write are slightly off by the checker's
  // measure and still of use: such a shape is kept, with a warning. A reader
  // child's pool started while it waited for its request, so the faces are
  // checked side by side where they are work enough.
  bool passes = false;
  try {
    passes = kernel::checker_passes(shape);
  } catch (const Standard_Failure&) {
    // A checker that fails passes nothing.
  }
  if (!passes) drulen_logger.warning("The shape read from " + file_type + " file " + name + " is not valid by the kernel's checker");
  return passes;
}

namespace {

// The curves on `face`'s plane, where it is planar, of its edges `take`
// accepts, stored; a face on which the kernel fails keeps what it stored.
template <class Take>
void store_on_plane(const TopoDS_Face& face, Take take) {
  try {
    TopLoc_Location place;
    Handle(Geom_Surface) surface = BRep_Tool::Surface(face, place);
    if (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface)) surface = trimmed->BasisSurface();
    if (surface.IsNull() || !surface->IsKind(STANDARD_TYPE(Geom_Plane))) return;
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      if (take(edge)) BRepLib::BuildPCurveForEdgeOnPlane(edge, face);
    }
  } catch (const Standard_Failure&) {
    // The kernel projects what was not stored.
  }
}

}  // namespace

void store_curves_on_planes(const TopoDS_Shape& shape, const TopoDS_Shape& kept_from) {
  TopTools_IndexedMapOfShape kept;
  if (!kept_from.IsNull()) TopExp::MapShapes(kept_from, TopAbs_FACE, kept);
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    if (kept.Contains(face)) continue;
    TopExp_Explorer wires(face, TopAbs_WIRE);
    if (!wires.More() || (wires.Next(), !wires.More())) continue;  // one wire: nothing compared
    store_on_plane(face, [](const TopoDS_Edge& edge) {
      double first = 0.0, last = 0.0;
      Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
      if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(curve)) curve = trimmed->BasisCurve();
      return !curve.IsNull() && (curve->IsKind(STANDARD_TYPE(Geom_Line)) || curve->IsKind(STANDARD_TYPE(Geom_Circle)));
    });
  }
}

void store_curves_on_planes_around(const TopoDS_Shape& shape, const std::vector<TopoDS_Edge>& edges) {
  TopTools_MapOfShape ends;
  for (const TopoDS_Edge& edge : edges)
    for (TopExp_Explorer v(edge, TopAbs_VERTEX); v.More(); v.Next()) ends.Add(v.Current());
  TopTools_MapOfShape seen;
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    if (!seen.Add(f.Current())) continue;
    for (TopExp_Explorer v(f.Current(), TopAbs_VERTEX); v.More(); v.Next())
      if (ends.Contains(v.Current())) {
        store_on_plane(TopoDS::Face(f.Current()), [](const TopoDS_Edge&) { return true; });
        break;
      }
  }
}

namespace {

// Each "#digits" of a STEP text as the kernel's parser numbers it (leading
// zeros left out), strings and comments skipped: `defined(number, as
// written)` where "=" follows (a reference never is, so that is a definition
// also where a damaged statement left out its ";"), `referred(number)`
// elsewhere. False
// for a file with SCOPE sections, where a number may be reused in another
// scope; the scan stops there.
template <class Defined, class Referred>
bool each_entity_number(std::string_view text, Defined&& defined, Referred&& referred) {
  for (std::size_t i = 0, n = text.size(); i < n; ++i) {
    const char c = text[i];
    if (c == '\'') {
      // A doubled quote inside a string closes and reopens it. A string is
      // taken to end with its line: one left open by damage must not hide
      // the rest of the file (the kernel's parser recovers after it).
      std::size_t end = text.find_first_of("'\n", i + 1);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    if (c == '&' && text.compare(i, 6, "&SCOPE") == 0) return false;
    if (c != '#') continue;
    std::size_t j = i + 1;
    while (j < n && text[j] == '0') ++j;  // the kernel reads "#007" as #7
    const std::size_t digits = j;
    while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    std::size_t k = j;
    while (k < n && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    if (j > i + 1) {
      const std::string_view number = text.substr(digits, j - digits);
      if (k < n && text[k] == '=') defined(number, text.substr(i, j - i));
      else referred(number);
    }
    i = j - 1;
  }
  return true;
}

// Whether a number is defined twice, most numbers held as bits: the
// common answer (none) without hashing every number of the file.
bool some_number_defined_twice(std::string_view text) {
  constexpr std::size_t kBitsHeld = std::size_t(1) << 27;  // 16 MB of bits at most
  std::vector<std::uint64_t> bits;
  std::unordered_set<std::string_view> others;  // numbers too long or too large for the bits
  bool twice = false;
  const bool scanned = each_entity_number(
      text,
      [&](std::string_view number, std::string_view) {
        std::size_t value = 0;
        if (number.size() <= 9) {
          for (char d : number) value = value * 10 + static_cast<std::size_t>(d - '0');
        }
        if (number.size() > 9 || value >= kBitsHeld) {
          twice = twice || !others.insert(number).second;
          return;
        }
        if (value / 64 >= bits.size()) bits.resize(std::max(value / 64 + 1, bits.size() * 2), 0);
        const std::uint64_t bit = std::uint64_t(1) << (value % 64);
        twice = twice || (bits[value / 64] & bit) != 0;
        bits[value / 64] |= bit;
      },
      [](std::string_view) {});
  return scanned && twice;
}

}  // namespace

std::optional<RepeatedEntity> repeated_entity_number(std::string_view text) {
  if (!some_number_defined_twice(text)) return std::nullopt;
  std::unordered_set<std::string_view> defined, referred;
  std::vector<std::string_view> in_order;  // the numbers referred to, first use first
  defined.reserve(text.size() / 64);
  referred.reserve(text.size() / 64);
  std::optional<RepeatedEntity> found;
  const bool scanned = each_entity_number(
      text,
      [&](std::string_view number, std::string_view written) {
        if (!defined.insert(number).second && !found) found = RepeatedEntity{std::string(written), {}};
      },
      [&](std::string_view number) {
        if (referred.insert(number).second) in_order.push_back(number);
      });
  // Only a reference that names no entity sends the kernel's second pass
  // over the numbers (made for repeated ones) into memory it never set.
  if (!scanned || !found) return std::nullopt;
  for (std::string_view number : in_order)
    if (!defined.count(number)) {
      found->unknown_reference = "#" + std::string(number.empty() ? "0" : number);
      return found;
    }
  return std::nullopt;
}

}  // namespace nimbal::services::detail
