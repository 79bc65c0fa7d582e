// nimbal.managers.tessik: the sketch manager as the host sees it. A host
// subclass's hooks and state callbacks are reached through the trampoline
// below.
#include "nimbal/managers/tessik.hpp"

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "manager_bind.hpp"
#include "nimbal_py/convert.hpp"
#include "nimbal_py/define.hpp"
#include "nimbal_py/manager_hooks.hpp"
#include "nimbal_py/method_guard.hpp"
#include "tessik_bind.hpp"
#include "tessik_docs.hpp"

namespace pyb = pybind11;
namespace from_py = nimbal::py::from_py;
namespace doc = nimbal::py::tessik::doc;
using namespace nimbal::managers;
using namespace nimbal::py::manager_bind;
using nimbal::ShapeType;
using nimbal::models::PlaneProperties;
using nimbal::py::def;
using namespace nimbal::py::typing;

// Plane-local points, as the sketch manager's messages name them.
namespace nimbal::py::convert {

// The type text that signatures show wherever an argument is a std::vector<PlanePoint>.
NIMBAL_PY_NAME(points2_name, "typing.Iterable[tuple[float, float]]");

// The convert layer picks this overload by tag for any PlanePoint argument, such as p1 and p2 of
// create_line. from_py::point<2> raises through its own checks with the given message.
inline managers::PlanePoint value(pyb::handle v, tag<managers::PlanePoint>, std::string_view what) {
  return from_py::point<2>(v, what, "a (u, v) pair of numbers");
}
inline std::vector<managers::PlanePoint> value(pyb::handle v, tag<std::vector<managers::PlanePoint>>,
                                               std::string_view what) {
  // Reads any sequence of 2-number pairs. Its error texts name the whole argument first and then
  // the offending element ("each point").
  const auto points =
      from_py::points<2>(v, what, "a sequence of (u, v) pairs", "each point", "a (u, v) pair of numbers");
  // Copies whatever container points<2> returns into a fresh vector. For example, [(0, 0), (1, 2)]
  // becomes two PlanePoints in the same order.
  return {points.begin(), points.end()};
}
template <>
struct arg_name<managers::PlanePoint> : typing::point2_name {};
template <>
struct arg_name<std::vector<managers::PlanePoint>> : points2_name {};

}  // namespace nimbal::py::convert

namespace {

// Trampoline for CoreTessik. ManagerHooks routes the core's virtual hooks and state callbacks to a
// host subclass's Python overrides. fandor_obj keeps the Python service object alive beside the
// core and lets _fandor return that very object.
class PyCoreTessik : public nimbal::py::ManagerHooks<CoreTessik> {
 public:
  PyCoreTessik(std::string plane_id, PlanePtr plane, std::shared_ptr<SketchPlaneService> service,
               pyb::object fandor_obj)
      : ManagerHooks(std::move(plane_id), std::move(plane), std::move(service)), fandor_obj(std::move(fandor_obj)) {}

  // The service as it was given (or the Fandor made for it).
  pyb::object fandor_obj;
};

// Type texts for the _fandor getter (never None) and for the constructor's fandor argument (None
// allowed).
NIMBAL_PY_NAME(fandor_name, "nimbal.services.fandor.Fandor");
NIMBAL_PY_NAME(fandor_or_none_name, "nimbal.services.fandor.Fandor | None");

}  // namespace

// The dependent modules are imported before any class is bound, so their types are registered when
// the signatures and re-exported names below need them.
PYBIND11_MODULE(tessik, m) {
  m.doc() = doc::module;
  nimbal::py::import_kernel();
  pyb::module_ enums = pyb::module_::import("nimbal.enums");
  pyb::module_ quenby = pyb::module_::import("nimbal.models.quenby");
  pyb::module_ hathel = pyb::module_::import("nimbal.services.hathel");
  pyb::module_ corvath = pyb::module_::import("nimbal.managers.corvath");
  pyb::module_ fandor = pyb::module_::import("nimbal.services.fandor");
  nimbal::py::register_core_errors();

  // The names this module brings in, as a host may import them from here.
  m.attr("uuid") = pyb::module_::import("uuid");
  // Re-exports from other modules, so a host can import these names from nimbal.managers.tessik.
  // The module docstring lists the same names and must follow this list.
  m.attr("ManagedShape") = corvath.attr("ManagedShape");
  m.attr("ShapeType") = enums.attr("ShapeType");
  for (const char* rec : {"ArcProperties", "BooleanProperties", "CircleProperties", "LineProperties",
                          "PlaneProperties", "RectangleProperties", "Quenby", "SketchPolylineProperties"})
    m.attr(rec) = quenby.attr(rec);
  m.attr("Fandor") = fandor.attr("Fandor");
  for (const char* name : {"Hathel", "_UndoCommand", "_ShapeSnapshot"}) m.attr(name) = hathel.attr(name);
  // Bound as a Python value and also used below as the color default of every create_* binding.
  m.attr("DEFAULT_SKETCH_COLOR") = pyb::cast(DEFAULT_SKETCH_COLOR);

  // PyCoreTessik is the alias class, so a Python subclass gets the trampoline. The shared_ptr
  // holder matches the std::make_shared in __init__.
  pyb::class_<CoreTessik, PyCoreTessik, std::shared_ptr<CoreTessik>> c(m, "CoreTessik", doc::cls);
  pyb::object fandor_cls = fandor.attr("Fandor");
  // plane_props arrives as Nullable, so None reaches the core as no record. The constructor
  // docstring says the core then uses a default plane.
  def(c, "__init__", [fandor_cls](const std::string& plane_id, nimbal::Nullable<PlaneProperties> plane_props,
                                  typed<fandor_or_none_name> fandor_obj) {
    // A fandor of None (tested with is_none, not truth) becomes a fresh Fandor. The chosen object
    // is both wrapped for the core by sketch_service_from and stored unchanged, so _fandor returns
    // exactly what was passed.
    pyb::object service = service_or_new(fandor_obj, fandor_cls);
    // __init__ always builds a PyCoreTessik, which is what makes the static_cast to PyCoreTessik
    // in the _fandor getter valid for objects it makes.
    return std::make_shared<PyCoreTessik>(plane_id, std::move(plane_props),
                                          nimbal::py::tessik::sketch_service_from(service), service);
  }, nimbal::py::as_constructor, pyb::arg("plane_id") = "", pyb::arg("plane_props") = pyb::none(),
      pyb::arg("fandor") = pyb::none());

  // Extra keywords go to the initialiser after this class in the instance's
  // hierarchy (a host's UI base class), before anything is set: a Python
  // __init__ around the constructor above, since pybind11 takes a hand-made
  // C++ __init__ for its deprecated placement-new form.
  pyb::module_::import("nimbal.managers._cooperative").attr("cooperative_init")(c, c.attr("__init__"), doc::init);

  // ---- attributes and read-only properties ----
  c.def_property_readonly("plane_id", &CoreTessik::plane_id, doc::plane_id)
      .def_property_readonly("plane_props", &CoreTessik::plane_props, doc::plane_props)
      .def_property_readonly("_plane_id", &CoreTessik::plane_id, doc::_plane_id)
      .def_property_readonly("_plane_props", &CoreTessik::plane_props, doc::_plane_props)
      .def_property_readonly("_built_plane", &CoreTessik::built_plane, doc::_built_plane)
      .def_property_readonly("_shapes", registry_view<CoreTessik>(), doc::_shapes)
      .def_property_readonly(
          "_fandor",
          [](CoreTessik& self) { return typed<fandor_name>(static_cast<PyCoreTessik&>(self).fandor_obj); },
          doc::_fandor)
      .def_property_readonly("_undo_redo", live<hathel_name, CoreTessik>(&CoreTessik::_undo_redo), doc::_undo_redo);

  // ---- hooks (nothing here) ----
  def_hooks(c, {doc::notify_shape_created, doc::notify_shape_updated, doc::notify_shape_removed,
                doc::notify_all_cleared, doc::notify_undo_redo_changed});

  // ---- ids, names, queries ----
  def_id_drawing(c, doc::new_shape_id, doc::generate_shape_name);
  // get_shape goes through by_id, so an id that is not text, such as get_shape(7), returns None
  // without reaching the core.
  def_queries(c, doc::get_shape, doc::get_all_shape_ids);

  // ---- undo ----
  def_undo_facade(c, doc::can_undo, doc::can_redo, doc::undo, doc::redo);
  // Bound to the member, so the undo stacks and a host's call reach the same entry point. The
  // _undo_redo docstring says the stacks call this manager's callbacks.
  def(c, "_on_redo_clears_all", &CoreTessik::_on_redo_clears_all, doc::on_redo_clears_all);
  def_push_undo(c, doc::push_undo);
  // def_apply_state calls CoreTessik::_apply_state non-virtually. A Python override that calls
  // super() therefore reaches the core's pass and not itself again.
  def_apply_state<CoreTessik>(c, doc::apply_state);
  // The snapshot is converted by convert::value for SnapshotPtr, so anything but a _ShapeSnapshot
  // fails through from_py::wrong_type before the core runs.
  def(c, "_restore_from_snapshot", &CoreTessik::_restore_from_snapshot, pyb::arg("shape_id"),
                  pyb::arg("snapshot"), doc::restore_from_snapshot);

  // ---- creation ----
  def(c, "create_rectangle", &CoreTessik::create_rectangle, pyb::arg("u"), pyb::arg("v"),
                  pyb::arg("width") = 60.0, pyb::arg("height") = 40.0, pyb::arg("color") = DEFAULT_SKETCH_COLOR,
                  pyb::arg("name") = pyb::none(), pyb::arg("filled") = true, doc::create_rectangle);
  // The rectangle binding just above defaults to 60 x 40. Here radius defaults to 30, and filled
  // is true for both.
  def(c, "create_circle", &CoreTessik::create_circle, pyb::arg("u"), pyb::arg("v"),
                  pyb::arg("radius") = 30.0, pyb::arg("color") = DEFAULT_SKETCH_COLOR, pyb::arg("name") = pyb::none(),
                  pyb::arg("filled") = true, doc::create_circle);
  // p1 and p2 take the PlanePoint conversion defined at the top of this file. A value that is not
  // a (u, v) pair fails before the core is called.
  def(c, "create_line", &CoreTessik::create_line, pyb::arg("p1"), pyb::arg("p2"),
                  pyb::arg("color") = DEFAULT_SKETCH_COLOR, pyb::arg("name") = pyb::none(), doc::create_line);
  def(c, "create_arc", &CoreTessik::create_arc, pyb::arg("start"), pyb::arg("mid"), pyb::arg("end"),
                  pyb::arg("color") = DEFAULT_SKETCH_COLOR, pyb::arg("name") = pyb::none(), doc::create_arc);
  // points_uv takes the vector conversion, so any iterable of pairs works. closed and filled both
  // default to false, unlike the filled default of rectangles and circles.
  def(c, "create_sketch_polyline", &CoreTessik::create_sketch_polyline, pyb::arg("points_uv"),
                  pyb::arg("closed") = false, pyb::arg("filled") = false, pyb::arg("color") = DEFAULT_SKETCH_COLOR,
                  pyb::arg("name") = pyb::none(), doc::create_sketch_polyline);
  // The shared last step of every create_* call, exposed so a host can register a shape it built
  // itself.
  def(c, "_register_shape", &CoreTessik::_register_shape, pyb::arg("shape_type"),
                               pyb::arg("shape"), pyb::arg("properties"), pyb::arg("color"), pyb::arg("name"),
                               doc::register_shape);

  // ---- editing ----
  def(c, "update_shape", by_id(&CoreTessik::update_shape), pyb::arg("shape_id"), pyb::arg("properties"),
                  doc::update_shape);
  // Not wrapped in by_id, because its argument is a plane record, not an id.
  def(c, "move_to_plane", &CoreTessik::move_to_plane, pyb::arg("plane_props"), doc::move_to_plane);
  def(c, "_build_shape_from_properties", &CoreTessik::_build_shape_from_properties, pyb::arg("shape_type"),
                  pyb::arg("properties"), doc::build_shape_from_properties);
  // override_props defaults to None, in which case the docstring says ms.properties decides the
  // merge step.
  def(c, "_recompute_boolean_from_components", &CoreTessik::_recompute_boolean_from_components,
                  pyb::arg("ms"), pyb::arg("override_props") = pyb::none(), doc::recompute_boolean_from_components);
  // update_shape_color, rename_shape and remove_shape are all wrapped in by_id, so an id that is
  // not text returns False with nothing changed.
  def_entry_edits(c, doc::update_shape_color, doc::rename_shape, doc::remove_shape);
  // Takes no id, so it is bound directly.
  def(c, "clear_all", &CoreTessik::clear_all, doc::clear_all);

  // ---- booleans and decomposition ----
  def(c, "union_shapes", by_ids(&CoreTessik::union_shapes), pyb::arg("shape_ids"),
                  pyb::arg("properties") = pyb::none(), doc::union_shapes);
  // by_ids drops entries that are not text before the core sees them. For example, ["a", 3, "b"]
  // reaches the core as ["a", "b"].
  def(c, "subtract_shapes", by_ids(&CoreTessik::subtract_shapes), pyb::arg("shape_ids"),
                  pyb::arg("properties") = pyb::none(), doc::subtract_shapes);
  // A non-text id yields an empty list through by_id, matching the core's answer for an unknown
  // id.
  def(c, "decompose_shape", by_id(&CoreTessik::decompose_shape), pyb::arg("shape_id"), doc::decompose_shape);
  // Must stay last, because it acts on every class already bound in m.
  nimbal::py::guard_method_self(m);  // last: after every class is bound
}
