// When a boolean runs in the kernel's parallel mode. Its worker threads are
// the kernel's own (its thread pool, inside one call of the algorithm): they
// pay where the operands give many face pairs to intersect, cost more than
// they save on small inputs, and do not exist in a process forked after the
// pool started.
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "nimbal/services/drulen_detail.hpp"

namespace nimbal::services::detail {

namespace {

struct FaceBox {
  Bnd_Box box;
  bool plane;
};

// The faces of `shape` whose boxes reach into `near`.
std::vector<FaceBox> faces_reaching(const TopoDS_Shape& shape, const Bnd_Box& near) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::vector<FaceBox> out;
  for (int i = 1; i <= faces.Extent(); ++i) {
    FaceBox f;
    BRepBndLib::Add(faces(i), f.box, /*useTriangulation=*/false);
    if (f.box.IsOut(near)) continue;
    f.plane = BRepAdaptor_Surface(TopoDS::Face(faces(i)), /*R=*/false).GetType() == GeomAbs_Plane;
    out.push_back(std::move(f));
  }
  return out;
}

Bnd_Box box_of(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box, /*useTriangulation=*/false);
  return box;
}

}  // namespace

double intersection_work(const TopoDS_Shape& a, const TopoDS_Shape& b, double enough) {
  const std::vector<FaceBox> fa = faces_reaching(a, box_of(b));
  if (fa.empty()) return 0.0;
  const std::vector<FaceBox> fb = faces_reaching(b, box_of(a));
  double work = 0.0;
  for (const FaceBox& x : fa)
    for (const FaceBox& y : fb) {
      if (x.box.IsOut(y.box)) continue;
      work += x.plane && y.plane ? kPlanePairWork : 1.0;
      if (work >= enough) return work;
    }
  return work;
}

bool boolean_runs_parallel(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  // The pool's threads are not in a forked child: it would wait for them.
  if (forked_child()) return false;
  return intersection_work(a, b, kParallelWork) >= kParallelWork;
}

}  // namespace nimbal::services::detail
