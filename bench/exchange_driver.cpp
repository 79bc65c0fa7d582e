// The STEP export of the kernel service against the kernel's writer set to
// AP203 (the schema the service writes, every other setting the kernel's
// own) on the same shape in one process: a shape built by name or read from
// a STEP or IGES file with the kernel's readers, then written by each in
// turn, round after round. Prints the best time of each (service, writer)
// and the median of the rounds' ratios.
//
//   exchange_driver <calls> <shape name | file>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <BRep_Builder.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Circ.hxx>
#include <unistd.h>

#include "nimbal/services/drulen.hpp"

namespace {

TopoDS_Shape spheres_fused() {
  return BRepAlgoAPI_Fuse(BRepPrimAPI_MakeSphere(10.0).Shape(), BRepPrimAPI_MakeSphere(gp_Pnt(8, 0, 0), 8.0).Shape())
      .Shape();
}

// The curved shapes of the tests, by name.
TopoDS_Shape named(const std::string& name) {
  if (name == "spheres fused") return spheres_fused();
  if (name == "box filleted on four edges") {
    TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    BRepFilletAPI_MakeFillet fillet(box);
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(box, TopAbs_EDGE, edges);
    for (int i : {1, 4, 7, 10}) fillet.Add(2.0, TopoDS::Edge(edges(i)));
    return fillet.Shape();
  }
  if (name == "cylinder cut by a box")
    return BRepAlgoAPI_Cut(BRepPrimAPI_MakeCylinder(5, 20).Shape(),
                           BRepPrimAPI_MakeBox(gp_Pnt(0, -10, 5), 10, 20, 10).Shape())
        .Shape();
  if (name == "torus") return BRepPrimAPI_MakeTorus(10, 3).Shape();
  if (name == "cone") return BRepPrimAPI_MakeCone(5, 0, 10).Shape();
  if (name == "100 placed boxes") {
    // One box placed a hundred times: one part, a hundred placements.
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
    TopoDS_Compound boxes;
    BRep_Builder builder;
    builder.MakeCompound(boxes);
    for (int i = 0; i < 100; ++i) {
      gp_Trsf move;
      move.SetTranslation(gp_Vec(20.0 * (i % 10), 40.0 * (i / 10), 0.0));
      builder.Add(boxes, box.Moved(TopLoc_Location(move)));
    }
    return boxes;
  }
  if (name == "extruded circle") {
    TopoDS_Edge circle = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 5)).Edge();
    TopoDS_Face face = BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(circle).Wire()).Face();
    return BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, 15)).Shape();
  }
  return TopoDS_Shape();
}

TopoDS_Shape read(const std::string& path) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const bool iges = lower.size() > 4 && (lower.rfind(".igs") == lower.size() - 4 || lower.rfind(".iges") == lower.size() - 5);
  if (iges) {
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return TopoDS_Shape();
    reader.TransferRoots();
    return reader.OneShape();
  }
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return TopoDS_Shape();
  reader.TransferRoots();
  return reader.OneShape();
}

double seconds(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: exchange_driver <calls> <shape name | file>\n");
    return 2;
  }
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const int calls = std::atoi(argv[1]);
  const std::string what = argv[2];
  TopoDS_Shape shape = named(what);
  if (shape.IsNull()) shape = read(what);
  if (shape.IsNull()) {
    std::fprintf(stderr, "no shape: %s\n", what.c_str());
    return 2;
  }
  const std::string base = "/tmp/exchange_driver_" + std::to_string(::getpid());
  const std::string ours = base + "_service.step", theirs = base + "_default.step";
  // The kernel's writer set to AP203: a new writer, the schema set before
  // it is made (its model takes it then), the shape transferred as it is.
  // The service puts the schema back as it found it.
  STEPControl_Controller::Init();
  Interface_Static::SetCVal("write.step.schema", "AP203");
  auto default_writer = [&] {
    STEPControl_Writer writer;
    writer.Transfer(shape, STEPControl_AsIs);
    writer.Write(theirs.c_str());
  };
  auto service = [&] {
    if (!nimbal::services::Drulen::ops::export_shapes_to_step({shape}, ours)) std::exit(3);
  };
  default_writer();  // warm up, both
  service();
  double best_service = 1e300, best_default = 1e300;
  // Each round's two times side by side: their ratio's median holds where
  // the machine's load changes from round to round.
  std::vector<double> ratios;
  for (int i = 0; i < calls; ++i) {
    const double d = seconds(default_writer), s = seconds(service);
    best_default = std::min(best_default, d);
    best_service = std::min(best_service, s);
    ratios.push_back(s / d);
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::printf("%.9f %.9f %.6f\n", best_service, best_default, median);
  return 0;
}
