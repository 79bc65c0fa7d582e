// Builders, transforms, plane parameters and polylines: the operations that
// let errors through (kernel failures arrive as nimbal.kernel.KernelError).
#include <map>

#include "drulen_bind.hpp"
#include "drulen_docs.hpp"

namespace pyb = pybind11;
namespace doc = nimbal::py::drulen_docs;

namespace nimbal::py::drulen_bind {

namespace {

// Default for the position and center arguments. It is a Python tuple, so the signature shows (0,
// 0, 0), as protocol_source does. It is built once when bind_builders runs, and every call that
// omits the argument shares it.
pyb::object zero3() { return pyb::make_tuple(0, 0, 0); }
// Default axis (+Z) for the direction argument of the cylinder, cone and torus builders.
pyb::object z_axis() { return pyb::make_tuple(0, 0, 1); }

// The standard normals by key, in the core's table order.
pyb::dict standard_normals() {
  pyb::dict normals;
  // Walks the core's table in its own order. A Python dict keeps insertion order, so the keys of
  // _STANDARD_PLANE_NORMALS come out in that order. Each key becomes a str and each normal a
  // 3-tuple.
  for (const auto& [key, n] : Drulen::standard_plane_normals()) normals[pyb::str(key)] = point_to_tuple<3>(n);
  return normals;
}

// Each normal as a tuple made once: the same object on every call.
typing::typed<plane_params_name> plane_params_for_standard(const services::PlaneKey& standard_plane) {
  // Never deleted. A function-local static map would run its destructor at process exit and
  // release Python references after the interpreter may already be finalised. Keys are compared
  // with Point3's ordering, so normals of equal value share one entry.
  static auto* normals = new std::map<services::Point3, pyb::object>();  // lives as long as the interpreter
  // Only the normal is cached. The origin is turned into a fresh tuple on every call.
  const auto [origin, normal] = Drulen::host_ops::plane_params_for_standard(standard_plane);
  // On the first sight of a normal, operator[] inserts a null pyb::object. That is why the next
  // line tests the entry before filling it.
  pyb::object& made = (*normals)[normal];
  // For example, calling this twice for 'xy' gives two outer tuples whose second items are one
  // object, so a[1] is b[1] holds in Python.
  if (!made) made = point_to_tuple<3>(normal);
  return pyb::make_tuple(point_to_tuple<3>(origin), made);
}

}  // namespace

// Registers the builders on the Drulen class. Every operation here is static except
// create_array_compound, which receives the instance.
void bind_builders(DrulenClass& cls) {
  using O = Drulen::ops;
  // Set once, at binding time, as a class attribute: a dict from standard-plane key to normal
  // tuple.
  cls.attr("_STANDARD_PLANE_NORMALS") = standard_normals();
  // Bound straight to the core operation with no logged_as, so a kernel failure leaves as an
  // exception instead of a logged None.
  def(cls, "create_box", &O::create_box, nimbal::py::as_static, pyb::arg("width"), pyb::arg("height"), pyb::arg("depth"),
                 pyb::arg("position") = zero3(), doc::create_box);
  def(cls, "create_sphere", &O::create_sphere, nimbal::py::as_static, pyb::arg("radius"), pyb::arg("center") = zero3(),
                 doc::create_sphere);
  def(cls, "create_cylinder", &O::create_cylinder, nimbal::py::as_static, pyb::arg("radius"), pyb::arg("height"),
                 pyb::arg("position") = zero3(), pyb::arg("direction") = z_axis(), doc::create_cylinder);
  // radius1 and radius2 are forwarded unchanged to the core; what makes the cone truncated is
  // decided there.
  def(cls, "create_cone", &O::create_cone, nimbal::py::as_static, pyb::arg("radius1"), pyb::arg("radius2"), pyb::arg("height"),
                 pyb::arg("position") = zero3(), pyb::arg("direction") = z_axis(), doc::create_cone);
  def(cls, "create_torus", &O::create_torus, nimbal::py::as_static, pyb::arg("major_radius"), pyb::arg("minor_radius"),
                 pyb::arg("position") = zero3(), pyb::arg("direction") = z_axis(), doc::create_torus);
  // create_rectangle and create_circle take no position: the face is always built at the origin in
  // the XY plane.
  def(cls, "create_rectangle", &O::create_rectangle, nimbal::py::as_static, pyb::arg("width"), pyb::arg("height"),
                 doc::create_rectangle);
  def(cls, "create_circle", &O::create_circle, nimbal::py::as_static, pyb::arg("radius"), doc::create_circle);

  // The transforms and the array answer a shape object, never None.
  using Shown = typing::typed<typing::shape_name>;
  // The transforms are wrapped in lambdas so their declared return type is a shape. The Python
  // signature then shows a shape, not an optional one.
  def(
      cls, "translate_shape",
      [](const TopoDS_Shape& shape, double dx, double dy, double dz) -> Shown {
        // pyb::cast turns the returned TopoDS_Shape into its Python wrapper object.
        return pyb::cast(O::translate_shape(shape, dx, dy, dz));
      },
      as_static, pyb::arg("shape"), pyb::arg("dx"), pyb::arg("dy"), pyb::arg("dz"), doc::translate_shape);
  def(
      cls, "rotate_shape",
      [](const TopoDS_Shape& shape, const services::Point3& axis_point, const services::Point3& axis_direction,
         double angle_degrees) -> Shown {
        return pyb::cast(O::rotate_shape(shape, axis_point, axis_direction, angle_degrees));
      },
      as_static, pyb::arg("shape"), pyb::arg("axis_point"), pyb::arg("axis_direction"), pyb::arg("angle_degrees"),
      doc::rotate_shape);
  def(
      cls, "scale_shape",
      [](const TopoDS_Shape& shape, const services::Point3& center, double factor) -> Shown {
        return pyb::cast(O::scale_shape(shape, center, factor));
      },
      as_static, pyb::arg("shape"), pyb::arg("center"), pyb::arg("factor"), doc::scale_shape);

  // The only builder bound without as_static. self is handed to the core so it can place each copy
  // through the instance's own translate_shape, including a subclass's.
  def(
      cls, "create_array_compound",
      [](Drulen& self, const TopoDS_Shape& base_shape, const services::Count3& count,
         const services::Point3& spacing) -> Shown {
        // Declared outside the inner block so the result survives the end of the release scope
        // below.
        TopoDS_Shape out;
        {
          // The release covers only the core call. The cast on the return line creates a Python
          // object, so it must come after this scope ends.
          Unlocked release;
          out = O::create_array_compound(self, base_shape, count, spacing);
        }
        // Runs after release is destroyed, so the conversion happens in the state that existed
        // before the block.
        return pyb::cast(out);
      },
      pyb::arg("base_shape"), pyb::arg("count"), pyb::arg("spacing"), doc::create_array_compound);
  // Bound to the local wrapper above, not to the core, so the cached normal tuple is what Python
  // receives.
  def(cls, "plane_params_for_standard", &plane_params_for_standard, as_static, pyb::arg("standard_plane"),
      doc::plane_params_for_standard);
  // Bound directly to the core function, with unlocked. Per the class docstring, a refused face
  // comes out as ValueError.
  def(cls, "plane_params_from_face", &Drulen::host_ops::plane_params_from_face, as_static, unlocked,
      pyb::arg("face_shape"), doc::plane_params_from_face);
  // closed defaults to False; with False the wire is left open between the last and the first
  // point.
  def(cls, "create_polyline", &O::create_polyline, as_static, unlocked, pyb::arg("points"),
      pyb::arg("closed") = false, doc::create_polyline);

  // The underscore names and the missing docstrings keep these two helpers out of the public
  // operation list. They take target_vertices, not the index lists the public round operations
  // take.
  def(cls, "_fillet2d_face", &O::fillet2d_face, as_static, unlocked, pyb::arg("face"), pyb::arg("radius"),
      pyb::arg("target_vertices"));
  def(cls, "_apply_corner_round_wire", &O::apply_corner_round_wire, as_static, unlocked, pyb::arg("wire"),
      pyb::arg("radius"), pyb::arg("target_vertices"));
}

}  // namespace nimbal::py::drulen_bind
