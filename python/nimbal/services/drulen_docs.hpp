// Long texts of nimbal.services.drulen: the host's Protocol and the class docstring.
#pragma once

namespace nimbal::py::drulen_docs {

// Module docstring for nimbal.services.drulen. The binding files shown pass only the per-member
// constants below, not this one.
constexpr const char* module = "Geometry kernel service: modelling operations over the kernel.";

// The structural interface as the host's typing.Protocol: declarations only.
constexpr const char* protocol_source = R"PY(
import typing as _typing

@_typing.runtime_checkable
class DrulenProtocol(_typing.Protocol):
    """The 24 operations the geometry manager calls on its kernel service.

    Drulen provides them all; a host may hand the manager any other object
    that does (a subclass of Drulen, or its own service). Every operation
    returns a new shape and leaves its inputs alone; the modelling ones give
    None where the kernel fails.
    """

    def create_box(self, width: "float", height: "float", depth: "float",
                   position: "tuple[float, float, float]" = (0, 0, 0)) -> "nimbal.kernel.TopoDS_Shape":
        """Box of the three extents centred on position."""
    def create_sphere(self, radius: "float",
                      center: "tuple[float, float, float]" = (0, 0, 0)) -> "nimbal.kernel.TopoDS_Shape":
        """Sphere of the radius about center."""
    def create_cylinder(self, radius: "float", height: "float", position: "tuple[float, float, float]" = (0, 0, 0),
                        direction: "tuple[float, float, float]" = (0, 0, 1)) -> "nimbal.kernel.TopoDS_Shape":
        """Cylinder along direction whose axis midpoint is position."""
    def create_cone(self, radius1: "float", radius2: "float", height: "float",
                    position: "tuple[float, float, float]" = (0, 0, 0),
                    direction: "tuple[float, float, float]" = (0, 0, 1)) -> "nimbal.kernel.TopoDS_Shape":
        """Cone (truncated when both radii are set) with its base centre at position."""
    def create_torus(self, major_radius: "float", minor_radius: "float",
                     position: "tuple[float, float, float]" = (0, 0, 0),
                     direction: "tuple[float, float, float]" = (0, 0, 1)) -> "nimbal.kernel.TopoDS_Shape":
        """Torus about position whose axis is direction."""
    def create_rectangle(self, width: "float", height: "float") -> "nimbal.kernel.TopoDS_Shape":
        """Rectangular face in the XY plane centred on the origin."""
    def create_circle(self, radius: "float") -> "nimbal.kernel.TopoDS_Shape":
        """Disc face in the XY plane centred on the origin."""
    def translate_shape(self, shape: "nimbal.kernel.TopoDS_Shape", dx: "float", dy: "float",
                        dz: "float") -> "nimbal.kernel.TopoDS_Shape":
        """Copy of shape moved by (dx, dy, dz)."""
    def rotate_shape(self, shape: "nimbal.kernel.TopoDS_Shape", axis_point: "tuple[float, float, float]",
                     axis_direction: "tuple[float, float, float]",
                     angle_degrees: "float") -> "nimbal.kernel.TopoDS_Shape":
        """Copy of shape turned by angle_degrees about the axis through axis_point."""
    def fuse_shapes(self, shape1: "nimbal.kernel.TopoDS_Shape",
                    shape2: "nimbal.kernel.TopoDS_Shape") -> "nimbal.kernel.TopoDS_Shape | None":
        """Union of the two shapes, or None."""
    def cut_shapes(self, shape1: "nimbal.kernel.TopoDS_Shape",
                   shape2: "nimbal.kernel.TopoDS_Shape") -> "nimbal.kernel.TopoDS_Shape | None":
        """shape1 with shape2 taken away, or None."""
    def unify_same_domain(self, shape: "nimbal.kernel.TopoDS_Shape") -> "nimbal.kernel.TopoDS_Shape | None":
        """shape with faces and edges of one surface or curve merged; shape itself when that fails."""
    def import_file(self, filename: "str") -> "nimbal.kernel.TopoDS_Shape | None":
        """Every root of a STEP or IGES file (chosen by suffix) in one shape, or None."""
    def export_shapes_to_step(self, shapes: "typing.Iterable[nimbal.kernel.TopoDS_Shape]",
                              filename: "str") -> "bool":
        """Writes the shapes to one STEP file; True on success."""
    def export_shapes_to_iges(self, shapes: "typing.Iterable[nimbal.kernel.TopoDS_Shape]",
                              filename: "str") -> "bool":
        """Writes the shapes to one IGES file; True on success."""
    def explode_to_faces(self, shape: "nimbal.kernel.TopoDS_Shape") -> "list[nimbal.kernel.TopoDS_Face]":
        """Independent copies of the faces of shape."""
    def create_array_compound(self, base_shape: "nimbal.kernel.TopoDS_Shape", count: "tuple[int, int, int]",
                              spacing: "tuple[float, float, float]") -> "nimbal.kernel.TopoDS_Shape":
        """Compound of copies of base_shape on a grid of count copies per axis, spacing apart."""
    def apply_fillet(self, shape: "nimbal.kernel.TopoDS_Shape", radius: "float",
                     edge_indices: "typing.Iterable[int]" = ()) -> "nimbal.kernel.TopoDS_Shape | None":
        """3D fillet of the edges by index (all when none is given), or None."""
    def apply_corner_round(self, shape: "nimbal.kernel.TopoDS_Shape", radius: "float",
                           vertex_indices: "typing.Iterable[int]" = ()) -> "nimbal.kernel.TopoDS_Shape | None":
        """Rounding of the corners by index of a planar face, or None."""
    def apply_polyline_round(self, shape: "nimbal.kernel.TopoDS_Shape", radius: "float",
                             vertex_indices: "typing.Iterable[int]" = ()) -> "nimbal.kernel.TopoDS_Shape | None":
        """Arcs put at the junctions by index of a polyline wire, or None."""
    def plane_params_for_standard(
            self, standard_plane: "str") -> "tuple[tuple[float, float, float], tuple[float, float, float]]":
        """(origin, normal) of the standard plane 'xy', 'xz' or 'yz'."""
    def plane_params_from_face(
            self, face_shape: "nimbal.kernel.TopoDS_Shape"
    ) -> "tuple[tuple[float, float, float], tuple[float, float, float]]":
        """(origin, normal) of the plane carrying a planar face."""
    def create_polyline(self, points: "typing.Iterable[tuple[float, float, float]]",
                        closed: "bool" = False) -> "nimbal.kernel.TopoDS_Shape | None":
        """Wire of straight edges through the points, or None."""
    def extrude_shape(self, shape: "nimbal.kernel.TopoDS_Shape",
                      depth: "float") -> "nimbal.kernel.TopoDS_Shape | None":
        """Prism of a planar face or wire along its normal by depth, or None."""

DrulenProtocol.__module__ = "nimbal.services.drulen"
)PY";

// Class docstring. Its failure split matches how the operations are bound. The builders,
// transforms, create_array_compound and create_polyline carry no logged_as. fuse_shapes,
// cut_shapes, intersect_shapes, explode_to_faces, the fillet and round operations and the exports
// carry logged_as(GuardedOp::...). If an operation moves between those two forms, this text has to
// move with it. The closing sentence relies on create_array_compound being the one builder that
// passes the instance to the core.
constexpr const char* drulen = R"(The geometry kernel service over the kernel; keeps no state.

Every operation makes new shapes and leaves its inputs alone. Lengths are in
model units, angles in degrees, points and directions (x, y, z). Failures
follow one split:

- the primitive builders, the transforms, create_array_compound and
  create_polyline let kernel failures through as KernelError (a wrong
  argument type is a TypeError);
- plane_params_for_standard and plane_params_from_face raise ValueError;
- every other operation catches its failure, logs it through this module's
  logger (error level with its traceback; warning for refused inputs and for
  unify_same_domain) and returns None, False, its input or the faces made so
  far.

A subclass may override any operation; create_array_compound places its
copies through the instance's own translate_shape.)";

// The members' docstrings.
constexpr const char* create_box = "Box of the three extents centred on position.";
// Each constant from here down is the trailing docstring argument of one def call in the binding
// files. protocol_source words most of these summaries separately, so a change of meaning needs
// both texts edited.
constexpr const char* create_sphere = "Sphere about center.";
constexpr const char* create_cylinder = "Cylinder along direction whose axis midpoint is position.";
// Shown for create_cone in bind_builders, whose radius1 and radius2 go to the core unchanged.
constexpr const char* create_cone = "Cone or truncated cone with its base centre at position.";
constexpr const char* create_torus = "Torus about position with axis direction.";
constexpr const char* create_rectangle = "Rectangular face in the XY plane centred on the origin.";
constexpr const char* create_circle = "Disc face in the XY plane centred on the origin.";
// Used by the translate_shape lambda in bind_builders. Its declared return type is what makes the
// signature promise a shape, never None.
constexpr const char* translate_shape = "Translated copy of shape.";
constexpr const char* rotate_shape = "Copy of shape rotated about the axis through axis_point.";
// scale_shape has no declaration in protocol_source, so a host object without it still satisfies
// the runtime-checkable protocol.
constexpr const char* scale_shape = "Copy of shape scaled uniformly about center.";
// Stays accurate only while the binding passes the Drulen instance into O::create_array_compound.
// That instance is how a subclass's translate_shape is reached.
constexpr const char* create_array_compound = "Compound of copies of base_shape on a grid, each placed by this object's translate_shape.";
// The keys named here have to be the keys of Drulen::standard_plane_normals. The same table fills
// the class attribute _STANDARD_PLANE_NORMALS and the cached normals.
constexpr const char* plane_params_for_standard = "(origin, normal) of the standard plane 'xy', 'xz' or 'yz'.";
// Used by plane_params_from_face, which is bound straight to
// Drulen::host_ops::plane_params_from_face with unlocked.
constexpr const char* plane_params_from_face = "(origin, normal) of the plane carrying a planar face.";
constexpr const char* create_polyline = "Wire of straight edges through the points, or None.";
// Used by bind_modelling, which binds extrude_shape straight to host_ops::extrude_shape with
// unlocked but without logged_as.
constexpr const char* extrude_shape = "Prism of a planar face or wire along its normal, or None.";
// fuse_shapes, cut_shapes and intersect_shapes are each bound with their own GuardedOp, which is
// what turns a kernel failure into a logged None.
constexpr const char* fuse_shapes = "Boolean union, or None.";
constexpr const char* cut_shapes = "shape1 with shape2 removed, or None.";
// When the core gives no result, the modelling wrapper returns the very Python object passed in,
// so result is shape holds after a failure.
constexpr const char* unify_same_domain = "shape with its same-domain edges merged; shape itself when the kernel fails.";
// intersect_shapes is bound on the class but not declared in protocol_source. isinstance against
// DrulenProtocol therefore does not require it of a host object.
constexpr const char* intersect_shapes = "Common part of the two, or None.";
// Bound with logged_as(GuardedOp::explode_to_faces). The partial list this text mentions is what
// the caller receives after a failure.
constexpr const char* explode_to_faces = "Independent copies of the shape's faces (those made so far on a failure); one oriented INTERNAL or EXTERNAL faces forward.";
// The blank line after the first sentence splits summary from body, so help tools list only the
// first sentence. Adjacent string literals are joined at compile time, so each fragment keeps its
// own trailing space.
constexpr const char* apply_fillet =
    "3D fillet of the chosen edges (all when none is chosen), or None.\n\n"
    "The kernel's fillet builder runs in the reader process: where it crashes, the failure is logged and None "
    "returned. Ctrl-C in the main thread stops it with KeyboardInterrupt. The result is the builder's; its edges "
    "on the planar faces about the rounded edges carry their curves on those planes, stored there for the "
    "builder.";
// Same layout as apply_fillet. Bound with logged_as(GuardedOp::corner_round) and an empty tuple as
// the default vertex_indices.
constexpr const char* apply_corner_round =
    "Rounding of the chosen corners of a planar face, or None.\n\n"
    "The kernel's 2D fillet runs in the reader process: where it crashes, the failure is logged and None returned.";
// Bound with logged_as(GuardedOp::polyline_round). An empty vertex_indices is passed as an empty
// tuple.
constexpr const char* apply_polyline_round = "Arcs inserted at the chosen junctions of a polyline wire, or None.";
// Used by the static export_step binding. It logs under GuardedOp::export_step, the same tag
// export_shapes_to_step uses.
constexpr const char* export_step = "Writes one shape to a STEP file, as export_shapes_to_step does; True on success.";
// One string joined from adjacent literals. For example, the fragments ending in "line) is " and
// starting with "read;" meet as "is read;", so dropping a trailing space would fuse two words in
// help output.
constexpr const char* import_file =
    "One shape holding every root of a STEP or IGES file (chosen by suffix), or None.\n\n"
    "The file is read in a reader process of its own: a reader that crashes fails this import only (logged, None). "
    "Ctrl-C in the main thread stops the read within a second and raises KeyboardInterrupt; cancel_imports() "
    "from another thread, or the deadline set by set_import_deadline(), fails it (logged, None). Each read starts "
    "from the same state, whatever was read before. A shape no project file could hold (an unbounded face or edge, "
    "a face whose edges are points) fails the import (logged, None). "
    "filename is a str, bytes or os.PathLike, as the host's own file functions take it (a name that is not UTF-8 "
    "included); a relative name is read from the current directory at the call. Only a regular file that begins "
    "as its format does (a STEP file with its header's ISO-10303-21, an IGES file with a start or global section "
    "line) is "
    "read; another gives \"Error reading STEP file: <name>\" (or IGES) and None.";
// Bound as a static method with no arguments. The text names the managers' import_shape and
// _notify_operation_failed messages, so it must follow their wording.
constexpr const char* cancel_imports =
    "Makes every import in progress, in any thread and of any manager, fail as cancelled: logged, None returned. "
    "A manager's import_shape then reports \"Could not import '<name>': the import was cancelled.\" through "
    "_notify_operation_failed; a project load reading an entry fails whole (False, the model as it was, "
    "_notify_operation_failed(\"Load Project\", ...) saying it was stopped). Imports started later are not "
    "touched.";
// Bound as a static method whose single argument is named seconds. The text promises ValueError
// for zero or negative values and None for no limit.
constexpr const char* set_import_deadline =
    "The longest one import may take, in seconds, before it fails (logged, None); None, the default, waits for "
    "ever. It holds for every read of every thread, the entries a project load reads included: such a load then "
    "fails whole (False, the model as it was). The managers report such an import, or load, as stopped, as for "
    "cancel_imports(). Raises ValueError for a value that is not positive.";
// Used by export_iges, which shares GuardedOp::export_iges with export_shapes_to_iges.
constexpr const char* export_iges = "Writes one shape to an IGES file, as export_shapes_to_iges does; True on success.";
// export_shapes_to_iges is bound as a static method taking services::Shapes and a FileName, logged
// under GuardedOp::export_iges.
constexpr const char* export_shapes_to_iges = "Writes all shapes to one IGES file, faces as trimmed surfaces; True on success. "
    "A link at filename (a str, bytes or path-like) is followed and an existing file keeps its mode; False with a "
    "warning when the file cannot be made.";
// The only export bound as an instance method, so a subclass can override it as protocol_source
// declares. Its failures are logged under GuardedOp::export_step.
constexpr const char* export_shapes_to_step = "Writes all shapes to one STEP file (AP203, edges with their pcurves, a compound of several "
    "shapes as an assembly whose part placed twice is written once, free vertices kept); True on success. Read back "
    "by the kernel's default reader it gives the shapes written: a loop that holds a seam edge starts where that reader "
    "takes the seam the right way round, and a pcurve that is a line along u or v on a sphere starts at the "
    "sphere's bound. "
    "False with an error logged when a face could not be written, with a warning when the file cannot be made. "
    "A link at filename (a str, bytes or path-like) is followed and an existing file keeps its mode; the kernel's "
    "exchange settings are put back.";
// Class docstring of the module-local XSControl_Reader base that bind_exchange registers first.
constexpr const char* reader = "A kernel file reader, as _import_with_reader takes it.";
// Class docstring handed to bind_reader<STEPControl_Reader>, with new_step_reader below as its
// __init__ docstring.
constexpr const char* step_reader = "The kernel's STEP file reader.";
constexpr const char* new_step_reader = "A new STEP reader with nothing read yet.";
// Class docstring handed to bind_reader<IGESControl_Reader>, with new_iges_reader below as its
// __init__ docstring.
constexpr const char* iges_reader = "The kernel's IGES file reader.";
constexpr const char* new_iges_reader = "A new IGES reader with nothing read yet.";

}  // namespace nimbal::py::drulen_docs
