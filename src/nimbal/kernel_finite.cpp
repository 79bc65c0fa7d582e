// Finiteness of a shape's geometry. A file can write NaN or an infinity
// where a coordinate belongs; the kernel takes it without a word and its
// algorithms (the checker among them) then spin or crash. This looks at the
// numbers each kind of curve and surface is made of, plus a few points
// evaluated on it, without running any algorithm on them.
#include "nimbal/kernel.hpp"

#include <BRepBndLib.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <OSD_Parallel.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Conic.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_ElementarySurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_SweptSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Ax3.hxx>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace nimbal::kernel {

namespace {

// The numbers a shape's geometry is made of: each finite, and its sizes
// (radii, offsets) and places (points, poles, axis locations) no larger
// than these.
struct NumberBounds {
  // With the defaults every finite size passes, since any finite absolute value is at most
  // infinity, so NumberBounds{} reduces the checks to finiteness; numbers_outside passes real
  // limits instead.
  double length = std::numeric_limits<double>::infinity();
  double place = std::numeric_limits<double>::infinity();
};

// False for NaN and for either infinity; used alone for numbers that have no bound (parameters,
// knots, weights, tolerances, angles).
bool ok(double v) { return std::isfinite(v); }
bool ok(const gp_XYZ& p) { return ok(p.X()) && ok(p.Y()) && ok(p.Z()); }
// Directions are only required finite: they are never held against a bound.
bool ok(const gp_Dir& d) { return ok(d.XYZ()); }
// The magnitude is bounded, so a negative offset is judged like a positive one: with length 100,
// an offset of -150 fails and 50 passes.
bool size_ok(const NumberBounds& b, double v) { return ok(v) && std::abs(v) <= b.length; }
bool ok(const NumberBounds& b, double v) { return ok(v) && std::abs(v) <= b.place; }
bool ok(const NumberBounds& b, const gp_XYZ& p) { return ok(b, p.X()) && ok(b, p.Y()) && ok(b, p.Z()); }
bool ok(const NumberBounds& b, const gp_Pnt& p) { return ok(b, p.XYZ()); }
bool ok(const NumberBounds& b, const gp_Pnt2d& p) { return ok(b, p.X()) && ok(b, p.Y()); }
// An axis's location is held to the place bound; its directions are only required finite.
bool ok(const NumberBounds& b, const gp_Ax1& a) { return ok(b, a.Location()) && ok(a.Direction()); }
bool ok(const NumberBounds& b, const gp_Ax2& a) { return ok(b, a.Location()) && ok(a.Direction()) && ok(a.XDirection()); }
bool ok(const NumberBounds& b, const gp_Ax3& a) { return ok(b, a.Location()) && ok(a.Direction()) && ok(a.XDirection()); }

// Chains of trimmed and offset curves are unwrapped this deep at most: a
// file cannot make the walk long.
constexpr int kMaxWrapping = 16;

// Poles are 1-based; weights are looked at only on a rational spline and, like knots, are only
// required finite.
template <class Spline>
bool poles_ok(const NumberBounds& b, const Spline& s) {
  for (int i = 1; i <= s.NbPoles(); ++i)
    if (!ok(b, s.Pole(i)) || (s.IsRational() && !ok(s.Weight(i)))) return false;
  return true;
}

template <class Spline>
bool knots_ok(const Spline& s) {
  for (int i = 1; i <= s.NbKnots(); ++i)
    if (!ok(s.Knot(i))) return false;
  return true;
}

// The handle is taken by value so that the loop can walk it down to the basis curve; each trimmed
// or offset wrapper's own numbers are checked on the way.
bool curve_ok(const NumberBounds& b, Handle(Geom_Curve) c) {
  for (int depth = 0; !c.IsNull(); ++depth) {
    // Once 17 wrappers have been unwrapped and the walk still goes on, the curve is passed
    // unjudged here, and the points samples_ok evaluates are left to judge it.
    if (depth > kMaxWrapping) return true;
    if (auto t = Handle(Geom_TrimmedCurve)::DownCast(c)) {
      if (!ok(t->FirstParameter()) || !ok(t->LastParameter())) return false;
      c = t->BasisCurve();
    } else if (auto o = Handle(Geom_OffsetCurve)::DownCast(c)) {
      if (!size_ok(b, o->Offset()) || !ok(o->Direction())) return false;
      c = o->BasisCurve();
    } else {
      break;
    }
  }
  // A null basis curve gives nothing to judge.
  if (c.IsNull()) return true;
  if (auto s = Handle(Geom_BSplineCurve)::DownCast(c)) return poles_ok(b, *s) && knots_ok(*s);
  if (auto s = Handle(Geom_BezierCurve)::DownCast(c)) return poles_ok(b, *s);
  if (auto l = Handle(Geom_Line)::DownCast(c)) return ok(b, l->Position());
  // Every conic's position axis is checked first, then the radii or focal distance of the kinds
  // named here; a conic of another kind passes on its axis alone.
  if (auto k = Handle(Geom_Conic)::DownCast(c)) {
    if (!ok(b, k->Position())) return false;
    if (auto e = Handle(Geom_Circle)::DownCast(c)) return size_ok(b, e->Radius());
    if (auto e = Handle(Geom_Ellipse)::DownCast(c)) return size_ok(b, e->MajorRadius()) && size_ok(b, e->MinorRadius());
    if (auto e = Handle(Geom_Hyperbola)::DownCast(c)) return size_ok(b, e->MajorRadius()) && size_ok(b, e->MinorRadius());
    if (auto e = Handle(Geom_Parabola)::DownCast(c)) return size_ok(b, e->Focal());
  }
  // Curve kinds not named above are left to the evaluated points.
  return true;
}

// Same walk as curve_ok; a 2D offset has no direction, and 2D poles are held to the same place
// bound as points in space.
bool curve2d_ok(const NumberBounds& b, Handle(Geom2d_Curve) c) {
  for (int depth = 0; !c.IsNull(); ++depth) {
    if (depth > kMaxWrapping) return true;
    if (auto t = Handle(Geom2d_TrimmedCurve)::DownCast(c)) {
      if (!ok(t->FirstParameter()) || !ok(t->LastParameter())) return false;
      c = t->BasisCurve();
    } else if (auto o = Handle(Geom2d_OffsetCurve)::DownCast(c)) {
      if (!size_ok(b, o->Offset())) return false;
      c = o->BasisCurve();
    } else {
      break;
    }
  }
  if (c.IsNull()) return true;
  if (auto s = Handle(Geom2d_BSplineCurve)::DownCast(c)) return poles_ok(b, *s) && knots_ok(*s);
  if (auto s = Handle(Geom2d_BezierCurve)::DownCast(c)) return poles_ok(b, *s);
  return true;  // lines and conics: the points evaluated on them tell
}

// Same walk as curve_ok, with trimmed bounds and offsets in place of curve parameters.
bool surface_ok(const NumberBounds& bounds, Handle(Geom_Surface) s) {
  for (int depth = 0; !s.IsNull(); ++depth) {
    if (depth > kMaxWrapping) return true;
    if (auto t = Handle(Geom_RectangularTrimmedSurface)::DownCast(s)) {
      double u1, u2, v1, v2;
      t->Bounds(u1, u2, v1, v2);
      if (!ok(u1) || !ok(u2) || !ok(v1) || !ok(v2)) return false;
      s = t->BasisSurface();
    } else if (auto o = Handle(Geom_OffsetSurface)::DownCast(s)) {
      if (!size_ok(bounds, o->Offset())) return false;
      s = o->BasisSurface();
    } else {
      break;
    }
  }
  if (s.IsNull()) return true;
  // Weights are checked when the surface is rational in either direction; the ternary expresses
  // the same test as the && form used for Bezier surfaces below.
  if (auto b = Handle(Geom_BSplineSurface)::DownCast(s)) {
    for (int i = 1; i <= b->NbUPoles(); ++i)
      for (int j = 1; j <= b->NbVPoles(); ++j)
        if (!ok(bounds, b->Pole(i, j)) || (b->IsURational() || b->IsVRational() ? !ok(b->Weight(i, j)) : false))
          return false;
    for (int i = 1; i <= b->NbUKnots(); ++i)
      if (!ok(b->UKnot(i))) return false;
    for (int i = 1; i <= b->NbVKnots(); ++i)
      if (!ok(b->VKnot(i))) return false;
    return true;
  }
  if (auto b = Handle(Geom_BezierSurface)::DownCast(s)) {
    for (int i = 1; i <= b->NbUPoles(); ++i)
      for (int j = 1; j <= b->NbVPoles(); ++j)
        if (!ok(bounds, b->Pole(i, j)) || ((b->IsURational() || b->IsVRational()) && !ok(b->Weight(i, j)))) return false;
    return true;
  }
  // Every elementary surface's position axis is checked; a plane stops there, and the other kinds
  // named here add their radii (a cone's semi-angle is only required finite).
  if (auto e = Handle(Geom_ElementarySurface)::DownCast(s)) {
    if (!ok(bounds, e->Position())) return false;
    if (auto k = Handle(Geom_CylindricalSurface)::DownCast(s)) return size_ok(bounds, k->Radius());
    if (auto k = Handle(Geom_ConicalSurface)::DownCast(s)) return size_ok(bounds, k->RefRadius()) && ok(k->SemiAngle());
    if (auto k = Handle(Geom_SphericalSurface)::DownCast(s)) return size_ok(bounds, k->Radius());
    if (auto k = Handle(Geom_ToroidalSurface)::DownCast(s))
      return size_ok(bounds, k->MajorRadius()) && size_ok(bounds, k->MinorRadius());
    return true;
  }
  // The axis is checked as an axis would be, and the swept curve goes through curve_ok with its
  // own wrapping limit.
  if (auto r = Handle(Geom_SurfaceOfRevolution)::DownCast(s))
    return ok(bounds, r->Location()) && ok(r->Direction()) && curve_ok(bounds, r->BasisCurve());
  if (auto x = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(s))
    return ok(x->Direction()) && curve_ok(bounds, x->BasisCurve());
  // Other surface kinds pass here.
  return true;
}

// Points on a curve at the ends and the middle of [first, last]: catches a
// non-finite number the type checks above do not name. A curve that cannot
// be evaluated there is not judged here.
template <class Curve>
bool samples_ok(const NumberBounds& b, const Curve& c, double first, double last) {
  if (c.IsNull()) return true;
  // For first = 0 and last = 10 the points are taken at 0, 5 and 10; callers check first and last
  // for finiteness before, so the midpoint is finite too.
  for (double t : {first, 0.5 * (first + last), last}) {
    try {
      if (!ok(b, c->Value(t))) return false;
    } catch (const Standard_Failure&) {
      // An evaluation failure ends the sampling with a pass, leaving any later points unevaluated.
      return true;
    }
  }
  return true;
}

std::string point_text(const gp_Pnt& p) {
  std::ostringstream out;
  out << "(" << p.X() << ", " << p.Y() << ", " << p.Z() << ")";
  return out.str();
}

// fault(3, "vertex", "at (nan, 0, 0)") gives "vertex 3 at (nan, 0, 0)"; an empty detail gives just
// "edge 3". The result is always engaged.
std::optional<std::string> fault(int index, const char* what, const std::string& detail = std::string()) {
  return std::string(what) + " " + std::to_string(index) + (detail.empty() ? "" : " " + detail);
}

}  // namespace

namespace {

// What each walk calls what it finds: numbers that are not finite, or
// numbers outside given bounds.
struct Words {
  const char* curve;
  const char* surface;
  const char* curve_on_surface;
};
// Selects the wording numbers_fault uses: kNotFinite for the finiteness walk, kOutside for the
// walk within bounds.
constexpr Words kNotFinite{"has a non-finite curve", "has a non-finite surface", "has a non-finite curve on its surface"};
constexpr Words kOutside{"has a curve outside the bounds", "has a surface outside the bounds",
                         "has a curve on its surface outside the bounds"};

// The point is checked before the tolerance, so a bad point is the one reported.
std::optional<std::string> vertex_fault(const NumberBounds& b, int i, const TopoDS_Vertex& v) {
  gp_Pnt p = BRep_Tool::Pnt(v);
  if (!ok(b, p)) return fault(i, "vertex", "at " + point_text(p));
  if (!ok(BRep_Tool::Tolerance(v))) return fault(i, "vertex", "has a non-finite tolerance");
  return std::nullopt;
}

// An edge without a 3D curve has nothing more to check here; its pcurves are judged with the
// faces.
std::optional<std::string> edge_fault(const NumberBounds& b, const Words& words, int i, const TopoDS_Edge& e) {
  if (!ok(BRep_Tool::Tolerance(e))) return fault(i, "edge", "has a non-finite tolerance");
  double first = 0.0, last = 0.0;
  Handle(Geom_Curve) c = BRep_Tool::Curve(e, first, last);
  if (c.IsNull()) return std::nullopt;
  // The range is tested first, and the || chain stops there, so samples_ok is never handed a
  // non-finite parameter.
  if (!ok(first) || !ok(last) || !curve_ok(b, c) || !samples_ok(b, c, first, last)) return fault(i, "edge", words.curve);
  return std::nullopt;
}

// The surface is judged once, then the pcurve of each edge the explorer meets on the face, with
// its own range.
std::optional<std::string> face_fault(const NumberBounds& b, const Words& words, int i, const TopoDS_Face& f) {
  if (!ok(BRep_Tool::Tolerance(f))) return fault(i, "face", "has a non-finite tolerance");
  if (!surface_ok(b, BRep_Tool::Surface(f))) return fault(i, "face", words.surface);
  for (TopExp_Explorer x(f, TopAbs_EDGE); x.More(); x.Next()) {
    double first = 0.0, last = 0.0;
    Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(TopoDS::Edge(x.Current()), f, first, last);
    if (pc.IsNull()) continue;
    if (!ok(first) || !ok(last) || !curve2d_ok(b, pc) || !samples_ok(b, pc, first, last))
      return fault(i, "face", words.curve_on_surface);
  }
  return std::nullopt;
}

// From this many faces the walk goes side by side where the pool is ready.
constexpr int kSpreadFaces = 64;

// The first of `n` items (1..n) that `fault_of` finds a fault in, in order.
// Side by side when `spread`: the items found faulty are looked at again
// here, in order, for the message (or the exception) the first one gives.
template <class FaultOf>
std::optional<std::string> first_fault(int n, bool spread, const FaultOf& fault_of) {
  // The sequential path stops at the first fault, so later items are never looked at.
  if (!spread) {
    for (int i = 1; i <= n; ++i)
      if (std::optional<std::string> where = fault_of(i)) return where;
    return std::nullopt;
  }
  // One char per item with index 0 unused: separate chars let the parallel calls write their own
  // elements without a data race, which std::vector<bool>'s packed bits would not allow.
  std::vector<char> faulty(static_cast<std::size_t>(n) + 1, 0);
  // The range is half-open, so items 1..n are visited.
  OSD_Parallel::For(1, n + 1, [&](int i) {
    try {
      faulty[static_cast<std::size_t>(i)] = fault_of(i).has_value();
    } catch (...) {
      faulty[static_cast<std::size_t>(i)] = 1;
    }
  });
  // If items 5 and 9 were marked, item 5 is run again first and its message (or exception) is the
  // one returned, just as the sequential path would give.
  for (int i = 1; i <= n; ++i)
    if (faulty[static_cast<std::size_t>(i)])
      if (std::optional<std::string> where = fault_of(i)) return where;
  return std::nullopt;
}

}  // namespace

namespace {

// Sub-shapes are numbered as TopExp::MapShapes numbers them, the numbering sub_shapes uses, so
// "edge 12" names the same edge there.
std::optional<std::string> numbers_fault(const TopoDS_Shape& shape, const NumberBounds& b, const Words& words) {
  if (shape.IsNull()) return std::nullopt;
  TopTools_IndexedMapOfShape vertices, edges, faces;
  TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  // The face count alone decides spreading for both edges and faces: 63 faces stay sequential even
  // when the pool is ready; vertices never spread.
  const bool spread = faces.Extent() >= kSpreadFaces && pool_ready();
  if (auto where = first_fault(vertices.Extent(), false, [&](int i) { return vertex_fault(b, i, TopoDS::Vertex(vertices(i))); }))
    return where;
  if (auto where = first_fault(edges.Extent(), spread, [&](int i) { return edge_fault(b, words, i, TopoDS::Edge(edges(i))); }))
    return where;
  return first_fault(faces.Extent(), spread, [&](int i) { return face_fault(b, words, i, TopoDS::Face(faces(i))); });
}

}  // namespace

// Default bounds: only finiteness is judged.
std::optional<std::string> non_finite_numbers(const TopoDS_Shape& shape) { return numbers_fault(shape, NumberBounds{}, kNotFinite); }

// Sizes are held to max_length and places to max_coordinate; parameters, knots, weights,
// tolerances and angles are still only required finite.
std::optional<std::string> numbers_outside(const TopoDS_Shape& shape, double max_length, double max_coordinate) {
  return numbers_fault(shape, NumberBounds{max_length, max_coordinate}, kOutside);
}

std::optional<std::string> non_finite_geometry(const TopoDS_Shape& shape) {
  if (std::optional<std::string> where = non_finite_numbers(shape)) return where;
  // A null shape got no fault above and gives no box to check.
  if (shape.IsNull()) return std::nullopt;
  // The extent, last: it is computed from all of the above.
  Bnd_Box box;
  // Boxed from the geometry, not from any mesh, so the box reflects the numbers checked above.
  BRepBndLib::Add(shape, box, /*useTriangulation=*/false);
  if (!finite_box(box)) return std::string("the bounding box is not finite");
  return std::nullopt;
}

bool finite_box(const Bnd_Box& box) {
  // A void box holds no corners, so nothing in it can be non-finite.
  if (box.IsVoid()) return true;
  double b[6];
  // The six values come in the order xmin, ymin, zmin, xmax, ymax, zmax, and any one of them that
  // is not finite fails the box.
  box.Get(b[0], b[1], b[2], b[3], b[4], b[5]);
  for (double v : b)
    if (!ok(v)) return false;
  return true;
}

}  // namespace nimbal::kernel
