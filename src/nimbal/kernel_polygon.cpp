// Planar faces bounded by one simple polygon of straight edges: the faces
// of boxes, prisms and their unions and subtractions. The checker spends
// most of its time on a rectangle on work it does for any curve; for such a
// face each of its tests comes down to a few distances, taken here with a
// margin. A face this file does not pass is left to the checker.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <BRep_CurveRepresentation.hxx>
#include <BRep_GCurve.hxx>
#include <BRep_ListIteratorOfListOfCurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_TFace.hxx>
#include <BRep_TVertex.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Pnt2d.hxx>

#include "nimbal/kernel.hpp"

namespace nimbal::kernel {

namespace {

// More sides cost more pairs to compare than the checker's own test.
constexpr std::size_t kMostSides = 64;
// Adjacent sides at less than this sine of their angle are left to the
// checker: it intersects them with a tolerance of 1e-10, and nearly
// parallel sides would meet it along a stretch.
constexpr double kLeastSine = 1e-2;
// Sides that do not meet stay this many tolerances apart, and no side or
// area is of the order of a tolerance.
constexpr double kApartTolerances = 10.0;
constexpr double kLeastApart = 1e-7;

bool oriented(const TopoDS_Shape& s) {
  return s.Orientation() == TopAbs_FORWARD || s.Orientation() == TopAbs_REVERSED;
}

struct Side {
  const TopoDS_TShape* edge = nullptr;
  // Vertices, in the order the face runs the side.
  const TopoDS_TShape* start = nullptr;
  const TopoDS_TShape* end = nullptr;
  // Ends on the plane, in that order.
  gp_Pnt2d from, to;
  // The start vertex's point and tolerance.
  gp_Pnt corner;
  double corner_tolerance = 0.0;
  double tolerance = 0.0;  // the edge's
};

// A line, or a piece of one (its values are the line's).
template <class Line, class Trimmed, class Curve>
bool straight(const Handle(Curve)& curve) {
  if (curve.IsNull()) return false;
  if (curve->DynamicType() == STANDARD_TYPE(Line)) return true;
  if (curve->DynamicType() != STANDARD_TYPE(Trimmed)) return false;
  const Handle(Curve)& basis = Handle(Trimmed)::DownCast(curve)->BasisCurve();
  return !basis.IsNull() && basis->DynamicType() == STANDARD_TYPE(Line);
}

// The plane of a face, where the face puts it (its own place and its
// surface's).
struct PlacedPlane {
  Handle(Geom_Surface) surface;
  TopLoc_Location place;
  gp_Pnt at(const gp_Pnt2d& uv) const { return surface->Value(uv.X(), uv.Y()).Transformed(place.Transformation()); }
};

struct EdgeVertex {
  const BRep_TVertex* vertex = nullptr;
  const TopoDS_TShape* shape = nullptr;
  gp_Pnt point;  // placed
};

// The edge's two vertices as it holds them (forward, reversed): none
// carrying points of their own.
bool plain_vertices(const TopoDS_Edge& edge, EdgeVertex& forward, EdgeVertex& reversed) {
  int children = 0;
  for (TopoDS_Iterator v(edge.Oriented(TopAbs_FORWARD)); v.More(); v.Next()) {
    const TopoDS_Shape& shape = v.Value();
    if (++children > 2 || shape.ShapeType() != TopAbs_VERTEX || !moves_only(shape.Location())) return false;
    const auto* tv = dynamic_cast<const BRep_TVertex*>(shape.TShape().get());
    if (tv == nullptr || !tv->Points().IsEmpty() || !(tv->Tolerance() > 0.0)) return false;
    if (!oriented(shape)) return false;
    EdgeVertex& slot = shape.Orientation() == TopAbs_FORWARD ? forward : reversed;
    if (slot.vertex != nullptr) return false;
    slot = {tv, shape.TShape().get(), tv->Pnt().Transformed(shape.Location().Transformation())};
  }
  return children == 2 && forward.vertex != nullptr && reversed.vertex != nullptr && forward.shape != reversed.shape;
}

// `edge` as a side of the face on `plane`, run as it is oriented there:
// one line in space, one line on the plane over the same range (its other
// curves lie on other faces), within half its tolerance of each other at
// both ends (so everywhere between: both are straight), and its vertices
// within half theirs of its ends, no tighter than the edge.
bool straight_side(const TopoDS_Edge& edge, const PlacedPlane& plane, Side& side) {
  if (!moves_only(edge.Location())) return false;
  const auto* te = dynamic_cast<const BRep_TEdge*>(edge.TShape().get());
  if (te == nullptr || te->Degenerated() || !te->SameParameter() || !te->SameRange()) return false;
  Handle(Geom_Curve) line;
  TopLoc_Location line_place;
  Handle(Geom2d_Curve) trace;
  // Where the edge's curve on the face's plane is kept, as the checker
  // looks for it.
  const TopLoc_Location on_plane = plane.place.Predivided(edge.Location());
  double first = 0.0, last = 0.0, trace_first = 0.0, trace_last = 0.0;
  int lines = 0, traces = 0;
  for (BRep_ListIteratorOfListOfCurveRepresentation it(te->Curves()); it.More(); it.Next()) {
    const Handle(BRep_CurveRepresentation)& cr = it.Value();
    if (cr->IsCurve3D()) {
      line_place = edge.Location() * cr->Location();
      if (++lines > 1 || !straight<Geom_Line, Geom_TrimmedCurve>(cr->Curve3D()) || !moves_only(line_place))
        return false;
      line = cr->Curve3D();
      Handle(BRep_GCurve)::DownCast(cr)->Range(first, last);
    } else if (cr->IsCurveOnSurface()) {
      if (cr->IsCurveOnClosedSurface()) return false;
      // A curve on another face's surface is that face's to check.
      if (cr->Surface() != plane.surface || cr->Location() != on_plane) continue;
      if (++traces > 1 || !straight<Geom2d_Line, Geom2d_TrimmedCurve>(cr->PCurve())) return false;
      trace = cr->PCurve();
      Handle(BRep_GCurve)::DownCast(cr)->Range(trace_first, trace_last);
    } else if (!cr->IsRegularity()) {
      return false;  // a polygon: the checker reads it
    }
  }
  if (lines != 1 || traces != 1 || !(last > first) || trace_first != first || trace_last != last) return false;

  EdgeVertex forward, reversed;
  if (!plain_vertices(edge, forward, reversed)) return false;
  const double tolerance = te->Tolerance();
  if (!(tolerance <= forward.vertex->Tolerance() && tolerance <= reversed.vertex->Tolerance())) return false;

  const gp_Pnt at_first = line->Value(first).Transformed(line_place.Transformation());
  const gp_Pnt at_last = line->Value(last).Transformed(line_place.Transformation());
  const gp_Pnt2d uv_first = trace->Value(first), uv_last = trace->Value(last);
  if (!(at_first.Distance(plane.at(uv_first)) <= 0.5 * tolerance &&
        at_last.Distance(plane.at(uv_last)) <= 0.5 * tolerance &&
        at_first.Distance(forward.point) <= 0.5 * forward.vertex->Tolerance() &&
        at_last.Distance(reversed.point) <= 0.5 * reversed.vertex->Tolerance()))
    return false;

  const bool along = edge.Orientation() == TopAbs_FORWARD;
  const EdgeVertex& start = along ? forward : reversed;
  side.edge = edge.TShape().get();
  side.start = start.shape;
  side.end = along ? reversed.shape : forward.shape;
  side.from = along ? uv_first : uv_last;
  side.to = along ? uv_last : uv_first;
  side.corner = start.point;
  side.corner_tolerance = start.vertex->Tolerance();
  side.tolerance = tolerance;
  return true;
}

double cross(const gp_XY& a, const gp_XY& b) { return a.X() * b.Y() - a.Y() * b.X(); }

double point_to_segment(const gp_XY& p, const gp_XY& a, const gp_XY& b) {
  const gp_XY ab = b - a;
  const double t = std::clamp((p - a).Dot(ab) / ab.SquareModulus(), 0.0, 1.0);
  return (p - (a + ab * t)).Modulus();
}

// Distance between two segments, 0 where they cross.
double segment_to_segment(const Side& s, const Side& t) {
  const gp_XY a = s.from.XY(), b = s.to.XY(), c = t.from.XY(), d = t.to.XY();
  const double c1 = cross(b - a, c - a), c2 = cross(b - a, d - a);
  const double c3 = cross(d - c, a - c), c4 = cross(d - c, b - c);
  if (((c1 > 0.0 && c2 < 0.0) || (c1 < 0.0 && c2 > 0.0)) && ((c3 > 0.0 && c4 < 0.0) || (c3 < 0.0 && c4 > 0.0)))
    return 0.0;
  return std::min({point_to_segment(a, c, d), point_to_segment(b, c, d), point_to_segment(c, a, b),
                   point_to_segment(d, a, b)});
}

// The sides in the order they follow each other, each starting where the
// one before ends, every vertex started from once; false where they do not
// make one such loop.
bool in_loop_order(std::vector<Side>& sides) {
  const std::size_t n = sides.size();
  std::unordered_map<const TopoDS_TShape*, std::size_t> starting;
  std::unordered_map<const TopoDS_TShape*, std::size_t> edges;
  for (std::size_t i = 0; i < n; ++i)
    if (!starting.emplace(sides[i].start, i).second || !edges.emplace(sides[i].edge, i).second) return false;
  std::vector<Side> ordered;
  ordered.reserve(n);
  std::size_t at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    ordered.push_back(sides[at]);
    auto next = starting.find(sides[at].end);
    if (next == starting.end()) return false;
    at = next->second;
  }
  if (at != 0) return false;  // a shorter loop: some side was never reached
  sides = std::move(ordered);
  return true;
}

}  // namespace

bool plain_polygon_face(const TopoDS_Shape& shape) {
  if (shape.IsNull() || shape.ShapeType() != TopAbs_FACE || shape.Infinite()) return false;
  const auto* tf = dynamic_cast<const BRep_TFace*>(shape.TShape().get());
  if (tf == nullptr || tf->Surface().IsNull() || tf->Surface()->DynamicType() != STANDARD_TYPE(Geom_Plane))
    return false;
  const PlacedPlane plane{tf->Surface(), shape.Location() * tf->Location()};
  // Moved only: distances on the plane are distances in space, and
  // tolerances mean the same.
  if (!moves_only(plane.place)) return false;
  // The face as the checker classifies its wire: forward.
  TopoDS_Iterator wires(shape.Oriented(TopAbs_FORWARD));
  if (!wires.More()) return false;
  const TopoDS_Shape wire = wires.Value();
  wires.Next();
  if (wires.More() || wire.ShapeType() != TopAbs_WIRE || !oriented(wire)) return false;

  std::vector<Side> sides;
  for (TopoDS_Iterator e(wire); e.More(); e.Next()) {
    Side side;
    if (sides.size() == kMostSides || e.Value().ShapeType() != TopAbs_EDGE || !oriented(e.Value()) ||
        !straight_side(TopoDS::Edge(e.Value()), plane, side))
      return false;
    sides.push_back(side);
  }
  if (sides.size() < 3 || !in_loop_order(sides)) return false;

  double most_tolerance = 0.0, extent = 0.0;
  for (const Side& s : sides) {
    most_tolerance = std::max({most_tolerance, s.corner_tolerance, s.tolerance});
    extent = std::max(extent, s.from.Distance(s.to));
  }
  const double apart = std::max(kLeastApart, kApartTolerances * most_tolerance);
  for (const Side& s : sides)
    if (!(s.from.Distance(s.to) > apart)) return false;

  const std::size_t n = sides.size();
  double twice_area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Side& s = sides[i];
    const Side& t = sides[(i + 1) % n];
    const gp_XY u = s.to.XY() - s.from.XY(), v = t.to.XY() - t.from.XY();
    const double lu = u.Modulus(), lv = v.Modulus();
    // Adjacent sides cross once, at their shared vertex: the point where
    // their lines meet lies, on the plane, within half its tolerance of it
    // (the checker allows 1.1 times it on either edge's curve, which keeps
    // within half an edge tolerance of the line on the plane).
    const double sine = cross(u, v) / (lu * lv);
    if (!(std::abs(sine) >= kLeastSine)) return false;
    const double along = cross(t.from.XY() - s.from.XY(), v) / cross(u, v);
    const gp_XY meet = s.from.XY() + u * along;
    if (!(plane.at(gp_Pnt2d(meet)).Distance(t.corner) <= 0.5 * t.corner_tolerance)) return false;
    twice_area += cross(s.from.XY(), t.from.XY());
    // Sides that share no vertex stay apart.
    for (std::size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      if (!(segment_to_segment(s, sides[j]) > apart)) return false;
    }
  }
  // Anticlockwise on the plane: the loop bounds the face rather than a hole
  // in an unbounded one.
  return twice_area > 2.0 * apart * extent;
}

}  // namespace nimbal::kernel
