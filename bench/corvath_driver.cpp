// The kernel work of the geometry manager's benchmarked operations, done
// directly in C++ (through the kernel service where the service is the
// kernel's call), so the Python benchmarks can set the manager's cost
// against it. Prints "<operation> <seconds>" per run; the parts operations
// print what they measured after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <cmath>
#include <vector>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRep_Tool.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Bnd_Box.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include "nimbal/kernel.hpp"
#include "nimbal/services/drulen.hpp"

using nimbal::services::Drulen;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double best_of(int repeats, F&& f) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The union's kernel work: the fuse, in the given mode, then the edge merge
// the union makes of it.
TopoDS_Shape fuse_and_merge(const TopoDS_Shape& a, const TopoDS_Shape& b, bool parallel) {
  BRepAlgoAPI_Fuse fuse;
  TopTools_ListOfShape arguments, tools;
  arguments.Append(a);
  tools.Append(b);
  fuse.SetArguments(arguments);
  fuse.SetTools(tools);
  fuse.SetRunParallel(parallel);
  fuse.Build();
  if (!fuse.IsDone()) return {};
  ShapeUpgrade_UnifySameDomain merge(fuse.Shape(), /*UnifyEdges=*/true, /*UnifyFaces=*/false,
                                     /*ConcatBSplines=*/false);
  merge.Build();
  return merge.Shape();
}

TopoDS_Shape read_step(const std::string& path) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
  reader.TransferRoots();
  return reader.OneShape();
}

Bnd_Box exact_box(const TopoDS_Shape& s) {
  Bnd_Box box;
  BRepBndLib::AddOptimal(s, box, /*useTriangulation=*/false, /*useShapeTolerance=*/false);
  return box;
}

// The move that centres b's bounding box on a's.
gp_Vec centring(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  const Bnd_Box ba = exact_box(a), bb = exact_box(b);
  const gp_XYZ ca = (ba.CornerMin().XYZ() + ba.CornerMax().XYZ()) / 2.0;
  const gp_XYZ cb = (bb.CornerMin().XYZ() + bb.CornerMax().XYZ()) / 2.0;
  return gp_Vec(ca - cb);
}

TopoDS_Shape moved(const TopoDS_Shape& s, const gp_Vec& v) {
  gp_Trsf t;
  t.SetTranslation(v);
  return s.Moved(TopLoc_Location(t));
}

TopoDS_Shape fillet(const TopoDS_Shape& s, double radius, const std::vector<int>& edges) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(s, TopAbs_EDGE, map);
  BRepFilletAPI_MakeFillet builder(s);
  for (int i : edges) builder.Add(radius, TopoDS::Edge(map(i + 1)));
  builder.Build();
  return builder.IsDone() ? builder.Shape() : TopoDS_Shape();
}

// Three edges of a part and a radius the fillet builder rounds into a valid
// shape: edges between two faces, taken three in a row through the part,
// with a radius of a thousandth of the part's size first.
bool pick_fillet(const TopoDS_Shape& s, double& radius, std::vector<int>& picked) {
  TopTools_IndexedDataMapOfShapeListOfShape faces_of;
  TopExp::MapShapesAndAncestors(s, TopAbs_EDGE, TopAbs_FACE, faces_of);
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(s, TopAbs_EDGE, map);
  std::vector<int> candidates;
  for (int i = 1; i <= map.Extent(); ++i) {
    const int k = faces_of.FindIndex(map(i));
    if (k > 0 && faces_of(k).Extent() == 2 && !BRep_Tool::Degenerated(TopoDS::Edge(map(i))))
      candidates.push_back(i - 1);
  }
  const double size = std::sqrt(exact_box(s).SquareExtent());
  const std::size_t step = std::max<std::size_t>(1, candidates.size() / 12);
  for (double scale : {1e-3, 3e-4, 3e-3})
    for (std::size_t at = 0; at + 2 < candidates.size(); at += step) {
      std::vector<int> edges{candidates[at], candidates[at + 1], candidates[at + 2]};
      TopoDS_Shape r = fillet(s, size * scale, edges);
      if (!r.IsNull() && nimbal::kernel::is_valid(r)) {
        radius = size * scale;
        picked = edges;
        return true;
      }
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::string path = argc > 3 ? argv[3] : "/tmp/nimbal_bench.step";
  nimbal::kernel::route_kernel_messages();
  Drulen geo;
  double seconds = -1;
  if (op == "box_place") {
    seconds = best_of(3, [&] {
      for (int i = 0; i < n; ++i) geo.translate_shape(geo.create_box(10, 10, 10), i * 20.0, 0, 0);
    });
  } else if (op == "union_chain") {
    std::vector<TopoDS_Shape> boxes;
    for (int i = 0; i <= n; ++i) boxes.push_back(geo.translate_shape(geo.create_box(10, 10, 10), i * 5.0, 0, 0));
    seconds = best_of(3, [&] {
      TopoDS_Shape acc = boxes[0];
      // Each union is checked, as the manager checks it.
      for (int i = 1; i <= n; ++i) {
        acc = geo.unify_same_domain(geo.fuse_shapes(acc, boxes[i]));
        if (!nimbal::kernel::is_valid(acc)) std::exit(3);
      }
    });
  } else if (op == "fuse_two") {
    // The raw fuse of two overlapping boxes, as a caller of the kernel alone
    // would make their union.
    const TopoDS_Shape a = geo.create_box(10, 10, 10);
    const TopoDS_Shape b = geo.translate_shape(geo.create_box(10, 10, 10), 5.0, 0, 0);
    seconds = best_of(20, [&] { geo.fuse_shapes(a, b); });
  } else if (op == "fuse_merge_boxes" || op == "fuse_merge_spheres") {
    // Two overlapping boxes or spheres as the manager's benchmark makes them,
    // fused serially and merged as the union does it.
    const bool boxes = op == "fuse_merge_boxes";
    const TopoDS_Shape a = boxes ? geo.create_box(10, 10, 10) : geo.create_sphere(10);
    const TopoDS_Shape b = geo.translate_shape(boxes ? geo.create_box(10, 10, 10) : geo.create_sphere(10), 5.0, 0, 0);
    seconds = best_of(n, [&] { fuse_and_merge(a, b, false); });
  } else if (op == "extrude") {
    // The prism of a 10 x 20 rectangle along its normal.
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(), -5, 5, -10, 10).Face();
    seconds = best_of(n, [&] { BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, 5)).Shape(); });
  } else if (op == "fillet_raw") {
    // The fillet builder on a box's 12 edges, in this process.
    const TopoDS_Shape box = geo.create_box(10, 10, 10);
    seconds = best_of(n, [&] { fillet(box, 1.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); });
  } else if (op == "parts_offset" || op == "parts_fuse") {
    // parts_offset a b: the move centring b on a. parts_fuse a b serial|parallel
    // calls: the union's kernel work in that mode, and its volume.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    const std::string second = argc > 4 ? argv[4] : "";
    const TopoDS_Shape a = read_step(path), b0 = read_step(second);
    if (a.IsNull() || b0.IsNull()) return 4;
    const gp_Vec v = centring(a, b0);
    if (op == "parts_offset") {
      std::printf("%s %.17g %.17g %.17g\n", op.c_str(), v.X(), v.Y(), v.Z());
      return 0;
    }
    const TopoDS_Shape b = moved(b0, v);
    const bool parallel = argc > 5 && std::string(argv[5]) == "parallel";
    TopoDS_Shape r;
    seconds = best_of(n, [&] { r = fuse_and_merge(a, b, parallel); });
    std::printf("%s %.9f %.9g\n", op.c_str(), seconds, r.IsNull() ? -1.0 : nimbal::kernel::volume(r));
    return 0;
  } else if (op == "parts_fillet") {
    // parts_fillet a calls: three edges and a radius the builder rounds, and
    // the builder's time on them.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    const TopoDS_Shape a = read_step(path);
    double radius = 0;
    std::vector<int> edges;
    if (a.IsNull() || !pick_fillet(a, radius, edges)) return 4;
    seconds = best_of(n, [&] { fillet(a, radius, edges); });
    std::printf("%s %.9f %.17g %d %d %d\n", op.c_str(), seconds, radius, edges[0], edges[1], edges[2]);
    return 0;
  } else if (op == "fillet_box") {
    TopoDS_Shape box = geo.create_box(10, 10, 10);
    seconds = best_of(3, [&] { geo.apply_fillet(box, 1.0, {}); });
  } else if (op == "array") {
    TopoDS_Shape box = geo.create_box(10, 10, 10);
    seconds = best_of(3, [&] { geo.create_array_compound(box, {n, n, 1}, {20, 20, 20}); });
  } else if (op == "step_export") {
    std::vector<TopoDS_Shape> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back(geo.translate_shape(geo.create_box(10, 10, 10), i * 20.0, 0, 0));
    seconds = best_of(3, [&] { geo.export_shapes_to_step(boxes, path); });
  } else {
    std::fprintf(stderr,
                 "usage: %s box_place|union_chain|fuse_two|fuse_merge_boxes|fuse_merge_spheres|extrude|fillet_raw|"
                 "fillet_box|array|step_export N [path]\n"
                 "       %s parts_offset|parts_fuse|parts_fillet N a.step [b.step [serial|parallel]]\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::printf("%s %.9f\n", op.c_str(), seconds);
  return 0;
}
