// Faces that keep most of their wires: a plate's face whose outline a fillet
// changed keeps its holes. The checker's face-level test compares every
// pair of wires, so its cost grows with the square of the holes, and a
// fillet elsewhere on a plate pays it again for holes it never touched.
// Where the face before was valid, what
// the checker found on a kept wire, and on a pair of kept wires, holds
// again; the rest is worked out here by the checker's own steps, in its
// order. A face this file does not pass is left to the checker.
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Builder.hxx>
#include <BRep_ListIteratorOfListOfPointRepresentation.hxx>
#include <BRep_PointRepresentation.hxx>
#include <BRep_TVertex.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box2d.hxx>
#include <BndLib_Add2dCurve.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2dInt_GInter.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <IntRes2d_Domain.hxx>
#include <IntRes2d_IntersectionPoint.hxx>
#include <IntRes2d_IntersectionSegment.hxx>
#include <NCollection_DataMap.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_SequenceOfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_OrientedShapeMapHasher.hxx>
#include <TopTools_SequenceOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include "nimbal/kernel.hpp"

namespace nimbal::kernel {

namespace {

// Below this many kept wires the checker's own test costs no more.
constexpr int kLeastKeptWires = 2;

// A wire of the face as the checker's pair test meets it (oriented with the
// face), with its edges' boxes on the surface.
struct FaceWire {
  TopoDS_Wire wire;
  bool kept = false;
  int before_index = -1;  // kept: its place among the face before's wires
  std::vector<TopoDS_Edge> edges;
  // Per edge, its pcurve on the face with the range the pair test uses
  // (on a plane without a stored one the kernel projects it at each ask),
  // and its box.
  std::vector<Handle(Geom2d_Curve)> pcurves;
  std::vector<std::pair<double, double>> ranges;
  std::vector<Bnd_Box2d> boxes;
  Bnd_Box2d box;
  // New: per edge, the place of the replaced wire of the face before that
  // held it, oriented the same (its pairs with kept wires were tested
  // there), or -1.
  std::vector<int> held_before;
};

std::vector<TopoDS_Wire> wires_of(const TopoDS_Shape& face) {
  std::vector<TopoDS_Wire> out;
  for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next()) out.push_back(TopoDS::Wire(w.Current()));
  return out;
}

// The pcurve of `edge` on `face` as the pair test loads it, its range cut
// to the curve's own.
void load(Geom2dAdaptor_Curve& curve, const TopoDS_Edge& edge, const TopoDS_Face& face, double& first, double& last) {
  curve.Load(BRep_Tool::CurveOnSurface(edge, face, first, last));
  if (curve.FirstParameter() > first) first = curve.FirstParameter();
  if (curve.LastParameter() < last) last = curve.LastParameter();
}

void add_boxes(FaceWire& w, const TopoDS_Face& face) {
  Geom2dAdaptor_Curve curve;
  for (TopExp_Explorer e(w.wire, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    double first = 0, last = 0;
    load(curve, edge, face, first, last);
    Bnd_Box2d box;
    BndLib_Add2dCurve::Add(curve, first, last, 0., box);
    w.edges.push_back(edge);
    w.pcurves.push_back(curve.Curve());
    w.ranges.emplace_back(first, last);
    w.boxes.push_back(box);
    w.box.Add(box);
  }
}

// The checker's test of two wires of a face: whether their edges cross
// other than at vertices both wires hold. Edge pairs `settled` says need no
// test are passed over; only used where the wires share no vertex, so that
// any crossing of the other pairs is one.
bool cross(const FaceWire& w1, const FaceWire& w2, const TopoDS_Face& face,
           const std::function<bool(std::size_t, std::size_t)>& settled) {
  constexpr double kTolerance = 1.e-10;
  TopTools_MapOfShape first_vertices;
  for (TopExp_Explorer v(w1.wire, TopAbs_VERTEX); v.More(); v.Next()) first_vertices.Add(v.Current());
  TopTools_SequenceOfShape common;
  for (TopExp_Explorer v(w2.wire, TopAbs_VERTEX); v.More(); v.Next())
    if (first_vertices.Contains(v.Current())) common.Append(v.Current());
  BRepAdaptor_Surface surface(face, Standard_False);
  TColgp_SequenceOfPnt points;
  for (int i = 1; i <= common.Length(); ++i) {
    const gp_Pnt2d uv = BRep_Tool::Parameters(TopoDS::Vertex(common(i)), face);
    points.Append(surface.Value(uv.X(), uv.Y()));
  }
  // Whether `p` is at a vertex both wires hold, within its tolerance and
  // `margin`; once an edge pair meets, the checker's verdict on the two
  // wires is whether all its meeting points are.
  auto at_shared_vertex = [&](const gp_Pnt& p, double margin) {
    for (int j = 1; j <= points.Length(); ++j) {
      const double tol = BRep_Tool::Tolerance(TopoDS::Vertex(common(j))) + margin;
      if (p.SquareDistance(points(j)) <= tol * tol) return true;
    }
    return false;
  };
  Geom2dAdaptor_Curve c1, c2;
  Geom2dInt_GInter inter;
  IntRes2d_Domain d1, d2;
  for (std::size_t i = 0; i < w1.edges.size(); ++i) {
    const TopoDS_Edge& e1 = w1.edges[i];
    const auto [first1, last1] = w1.ranges[i];
    c1.Load(w1.pcurves[i]);
    for (std::size_t j = 0; j < w2.edges.size(); ++j) {
      const TopoDS_Edge& e2 = w2.edges[j];
      if (e1.IsSame(e2) || settled(i, j) || w1.boxes[i].IsOut(w2.boxes[j])) continue;
      const auto [first2, last2] = w2.ranges[j];
      c2.Load(w2.pcurves[j]);
      gp_Pnt2d p1, q1, p2, q2;
      BRep_Tool::UVPoints(e1, face, p1, q1);
      d1.SetValues(p1, first1, kTolerance, q1, last1, kTolerance);
      BRep_Tool::UVPoints(e2, face, p2, q2);
      d2.SetValues(p2, first2, kTolerance, q2, last2, kTolerance);
      inter.Perform(c1, d1, c2, d2, kTolerance, kTolerance);
      if (!inter.IsDone()) return true;
      if (inter.NbSegments() > 0) {
        if (points.IsEmpty()) return true;
        for (int s = 1; s <= inter.NbSegments(); ++s) {
          const IntRes2d_IntersectionSegment& seg = inter.Segment(s);
          if (!seg.HasFirstPoint() || !seg.HasLastPoint()) return true;
          const gp_Pnt2d a = seg.FirstPoint().Value(), b = seg.LastPoint().Value();
          if (!at_shared_vertex(surface.Value(a.X(), a.Y()), 0.) && !at_shared_vertex(surface.Value(b.X(), b.Y()), 0.))
            return true;
        }
        return false;
      }
      if (inter.NbPoints() > 0) {
        if (points.IsEmpty()) return true;
        for (int s = 1; s <= inter.NbPoints(); ++s) {
          const gp_Pnt2d uv = inter.Point(s).Value();
          if (!at_shared_vertex(surface.Value(uv.X(), uv.Y()), 1.e-8)) return true;
        }
        return false;
      }
    }
  }
  return false;
}

// The checker's test of whether `wire` lies inside the region the face of
// one wire bounds (`classifier`): a point of its first edge of some length.
bool inside(const TopoDS_Wire& wire, bool hole, const BRepTopAdaptor_FClass2d& classifier,
            const TopoDS_Face& face) {
  for (TopExp_Explorer e(wire, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    double first = 0, last = 0, at = 0;
    Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (!Precision::IsNegativeInfinite(first) && !Precision::IsPositiveInfinite(last)) {
      at = (first + last) * 0.5;
      if (std::abs(at - first) < Precision::PConfusion()) continue;
      double first3d = 0, last3d = 0;
      Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first3d, last3d);
      if (curve.IsNull()) continue;
      gp_Pnt start, middle;
      // The checker takes the start at the pcurve's parameter.
      curve->D0(first, start);
      curve->D0((first3d + last3d) / 2., middle);
      if (start.Distance(middle) < Precision::Confusion()) continue;
    } else if (Precision::IsNegativeInfinite(first) && Precision::IsPositiveInfinite(last)) {
      at = 0.;
    } else if (Precision::IsNegativeInfinite(first)) {
      at = last - 1.;
    } else {
      at = first + 1.;
    }
    const TopAbs_State state = classifier.Perform(pcurve->Value(at), Standard_False);
    return hole ? state == TopAbs_OUT : state == TopAbs_IN;
  }
  return false;
}

// The checker's nesting and orientation of the face's wires: one wire
// holds every other, runs as an outline, and every other runs as a hole
// and holds none. False also where the checker would pass a thin outline
// by its exception for one: left to the checker.
bool nested_as_outline_and_holes(const TopoDS_Face& face) {
  const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
  const std::vector<TopoDS_Wire> wires = wires_of(forward);
  const std::size_t n = wires.size();
  BRep_Builder builder;
  int outline = -1;
  for (std::size_t i = 0; i < n; ++i) {
    TopoDS_Face alone = TopoDS::Face(face.EmptyCopied());
    alone.Orientation(TopAbs_FORWARD);
    builder.Add(alone, wires[i]);
    BRepTopAdaptor_FClass2d classifier(alone, Precision::PConfusion());
    const bool hole = classifier.PerformInfinitePoint() != TopAbs_OUT;
    std::size_t holds = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && inside(wires[j], hole, classifier, alone)) ++holds;
    if (holds == 0) {
      if (!hole) return false;  // a second outline, or the thin exception
      continue;
    }
    if (outline >= 0 || holds != n - 1 || hole) return false;
    outline = static_cast<int>(i);
  }
  return outline >= 0;
}

// Whether the checker passes the wires, edges and vertices of `face` that
// `fresh` lists (as the face holds them), each in its context, as it would
// on `face`: an edge, a vertex and a wire are each checked against the face
// alone. The checker reads the verdicts on the face of each kind in the
// face's order up to the first sub-shape that has none (a seam's second
// turn, a vertex's second): every verdict there is is read here, whatever
// the order.
bool fresh_wires_pass(const TopoDS_Face& face, const std::vector<TopoDS_Shape>& fresh) {
  TopoDS_Face only = TopoDS::Face(face.EmptyCopied());
  BRep_Builder builder;
  for (const TopoDS_Shape& w : fresh) builder.Add(only, w);
  BRepCheck_Analyzer analyzer(only);
  for (TopExp_Explorer w(only, TopAbs_WIRE); w.More(); w.Next())
    if (!analyzer.IsValid(w.Current())) return false;
  for (TopAbs_ShapeEnum type : {TopAbs_WIRE, TopAbs_EDGE, TopAbs_VERTEX})
    for (TopExp_Explorer s(only, type); s.More(); s.Next()) {
      const Handle(BRepCheck_Result)& result = analyzer.Result(s.Current());
      if (result.IsNull()) return false;
      result->InitContextIterator();
      while (result->MoreShapeInContext() && !result->ContextualShape().IsSame(only)) result->NextShapeInContext();
      if (!result->MoreShapeInContext()) continue;
      for (const BRepCheck_Status status : result->StatusOnShape())
        if (status != BRepCheck_NoError) return false;
    }
  return true;
}

// Whether an edge of `face` comes twice (a seam): the checker then reads no
// verdict on the face of the edges after its second turn, so the valid face
// before vouches for fewer than all.
bool has_seam(const TopoDS_Shape& face) {
  TopTools_MapOfShape seen;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next())
    if (!seen.Add(e.Current())) return true;
  return false;
}

// Whether a vertex of `face` holds a point on a surface: the one verdict of
// a vertex on a face, which the checker reads for the first few only, in
// the face's order.
bool has_point_on_surface(const TopoDS_Shape& face) {
  for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next()) {
    const auto* vertex = static_cast<const BRep_TVertex*>(v.Current().TShape().get());
    for (BRep_ListIteratorOfListOfPointRepresentation p(vertex->Points()); p.More(); p.Next())
      if (p.Value()->IsPointOnSurface()) return true;
  }
  return false;
}

void add_vertices(const TopoDS_Shape& s, TopTools_MapOfShape& to) {
  for (TopExp_Explorer v(s, TopAbs_VERTEX); v.More(); v.Next()) to.Add(v.Current());
}

bool shares_vertex(const TopoDS_Shape& s, const TopTools_MapOfShape& vertices) {
  for (TopExp_Explorer v(s, TopAbs_VERTEX); v.More(); v.Next())
    if (vertices.Contains(v.Current())) return true;
  return false;
}

bool proven(const TopoDS_Face& face, const TopoDS_Face& before) {
  // The same surface, placed the same, on the same side: the kept wires'
  // pcurves, their boxes and their checks are what they were.
  TopLoc_Location place, place_before;
  const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, place);
  if (surface.IsNull() || surface != BRep_Tool::Surface(before, place_before) || !place.IsEqual(place_before) ||
      face.Orientation() != before.Orientation() || face.Infinite() || before.Infinite())
    return false;
  if (has_seam(before) || has_point_on_surface(face)) return false;

  const std::vector<TopoDS_Wire> old_wires = wires_of(before);
  TopTools_IndexedMapOfShape old_map;
  for (const TopoDS_Wire& w : old_wires) old_map.Add(w);
  if (old_map.Extent() != static_cast<int>(old_wires.size())) return false;

  std::vector<FaceWire> wires;
  TopTools_IndexedMapOfShape seen;
  int kept = 0;
  for (const TopoDS_Wire& w : wires_of(face)) {
    // The same wire twice is the checker's own fault to find.
    const int distinct = seen.Extent();
    if (seen.Add(w) <= distinct) return false;
    FaceWire fw;
    fw.wire = w;
    const int at = old_map.FindIndex(w);
    if (at > 0) {
      if (!old_wires[static_cast<std::size_t>(at - 1)].IsEqual(w)) return false;  // turned over
      fw.kept = true;
      fw.before_index = at - 1;
      ++kept;
    }
    wires.push_back(std::move(fw));
  }
  if (kept < kLeastKeptWires || kept == static_cast<int>(wires.size())) return false;

  // Kept wires share no vertex with the new ones nor with the wires they
  // replaced: the pair test forgives no crossing of a kept wire, now or
  // before, so an edge pair that did not cross before does not now.
  TopTools_MapOfShape new_vertices;
  for (const FaceWire& w : wires)
    if (!w.kept) add_vertices(w.wire, new_vertices);
  std::vector<bool> old_kept(old_wires.size(), false);
  for (const FaceWire& w : wires)
    if (w.kept) old_kept[static_cast<std::size_t>(w.before_index)] = true;
  NCollection_DataMap<TopoDS_Shape, int, TopTools_OrientedShapeMapHasher> replaced_edges;
  for (std::size_t i = 0; i < old_wires.size(); ++i) {
    if (old_kept[i]) continue;
    add_vertices(old_wires[i], new_vertices);
    for (TopExp_Explorer e(old_wires[i], TopAbs_EDGE); e.More(); e.Next())
      if (!replaced_edges.IsBound(e.Current())) replaced_edges.Bind(e.Current(), static_cast<int>(i));
  }
  for (const FaceWire& w : wires)
    if (w.kept && shares_vertex(w.wire, new_vertices)) return false;

  std::vector<TopoDS_Shape> fresh;  // the new wires as the face holds them
  for (TopoDS_Iterator w(face, Standard_False, Standard_False); w.More(); w.Next())
    if (!old_map.Contains(w.Value().Moved(face.Location()))) fresh.push_back(w.Value());
  if (!fresh_wires_pass(face, fresh)) return false;

  for (FaceWire& w : wires) {
    add_boxes(w, face);
    if (w.kept) continue;
    for (const TopoDS_Edge& e : w.edges) {
      const int* held = replaced_edges.Seek(e);
      w.held_before.push_back(held ? *held : -1);
    }
  }
  // Pairs of kept wires passed before. An edge a new wire took over from a
  // replaced one, in the same turn, met a kept wire there, in the same
  // order: settled.
  for (std::size_t i = 0; i < wires.size(); ++i)
    for (std::size_t j = i + 1; j < wires.size(); ++j) {
      const FaceWire& a = wires[i];
      const FaceWire& b = wires[j];
      if (a.kept && b.kept) continue;
      if (a.box.IsVoid() || b.box.IsVoid()) return false;
      if (a.box.IsOut(b.box)) continue;
      auto settled = [&](std::size_t ea, std::size_t eb) {
        if (!a.kept && b.kept) {
          const int held = a.held_before[ea];
          return held >= 0 && held < b.before_index;
        }
        if (a.kept && !b.kept) {
          const int held = b.held_before[eb];
          return held >= 0 && a.before_index < held;
        }
        return false;
      };
      if (cross(a, b, face, settled)) return false;
    }
  return nested_as_outline_and_holes(face);
}

}  // namespace

bool passes_with_kept_wires(const TopoDS_Face& face, const TopoDS_Face& before) {
  try {
    return proven(face, before);
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace nimbal::kernel
