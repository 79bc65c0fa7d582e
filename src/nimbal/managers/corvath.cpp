/*
 * Implements the geometry manager: it builds shapes from property records through the geometry
 * service `geo_`, places them by the record's rotation and translation, and registers them with
 * undo commands and host hooks inherited from CoreManager. Every operation that adds shapes first
 * checks the model limits and the size box, then snapshots the affected entries before and after
 * the change for the undo stack. An edit of a component is computed on private copies of it and of
 * every holder above it (Recomputation), and is stored only if each of them still yields a shape.
 * Public operations open a HookBatch, so the hooks they announce run once the registry and the
 * undo stacks are complete.
 */
#include "nimbal/managers/corvath.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_set>

#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include "nimbal/errors.hpp"
#include "nimbal/limits.hpp"
#include "nimbal/managers/registry.hpp"
#include "nimbal/models/size_box.hpp"

namespace nimbal::managers {

using namespace nimbal::models;
using registry::all_none;
using registry::as;
using registry::new_state;
using registry::single;

namespace {

std::string title_of(ShapeType t) {
  // "corner_round" -> "Corner Round"
  std::string v(enum_value(t)), out;
  // The first letter of each word is upper-cased, every other letter lower-cased, and `start`
  // turns true again after each underscore.
  bool start = true;
  for (char c : v) {
    if (c == '_') {
      out += ' ';
      start = true;
      continue;
    }
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                 : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    start = false;
  }
  return out;
}

// The record a recomputation reads, of the class it needs (the host's
// assertion when it is of another class).
template <class T>
const T& require(const Quenby& rec) {
  // The record is returned when `as<T>` finds it to be of class T; otherwise the error names both
  // the expected and the given class.
  if (const T* r = as<T>(rec)) return *r;
  throw BrokenPrecondition("expected a " + std::string(T::record_type().name) + ", got a " +
                       std::string(rec.type().name));
}

// The record a modifier of type `t` is recomputed from must be of its class.
void require_record_of(ShapeType t, const Quenby& rec) {
  // `derives_from` lets a subclass of the expected record class through; a type without a table
  // row expects the base Quenby class.
  const RecordType& expected = properties_class(t);
  if (!rec.type().derives_from(expected))
    throw BrokenPrecondition("expected a " + std::string(expected.name) + " for a " + std::string(enum_value(t)) +
                         " shape, got a " + std::string(rec.type().name));
}

// Copies the record's index list into the container type the geometry service takes.
Indices indices_of(const IndexList& l) { return Indices(l.begin(), l.end()); }

// A recomputed shape the kernel's checker refuses is no result: the shape
// keeps what it had.
TopoDS_Shape checked(const TopoDS_Shape& s) { return registry::valid_result(s) ? s : TopoDS_Shape(); }

}  // namespace

// ---------------------------------------------------------------------------

Point3 normal_from_rotation_deg(double rx, double ry, double rz) {
  // Rotates the unit z vector about x by `rx`, then about y by `ry`, then about z by `rz`, the
  // order _apply_transformations rotates a shape in. Example: (90, 0, 0) turns (0, 0, 1) into (0,
  // -1, 0).
  const double a = services::radians_from_degrees(rx), b = services::radians_from_degrees(ry),
               c = services::radians_from_degrees(rz);
  double nx = 0.0, ny = 0.0, nz = 1.0;
  // Rotation about the x axis: x is unchanged.
  double y = ny * std::cos(a) - nz * std::sin(a);
  double z = ny * std::sin(a) + nz * std::cos(a);
  ny = y, nz = z;
  // Rotation about the y axis: y is unchanged.
  double x = nx * std::cos(b) + nz * std::sin(b);
  z = -nx * std::sin(b) + nz * std::cos(b);
  nx = x, nz = z;
  // Rotation about the z axis leaves z as it is, so `nz` is returned unchanged.
  x = nx * std::cos(c) - ny * std::sin(c);
  y = nx * std::sin(c) + ny * std::cos(c);
  return {x, y, nz};
}

ManagedShape::~ManagedShape() {
  // The components are moved into a worklist so each one is released here, in a loop, rather than
  // by the vector's own destructor calling down the chain.
  std::vector<ManagedShapePtr> pending(std::make_move_iterator(components.begin()),
                                       std::make_move_iterator(components.end()));
  components.clear();
  while (!pending.empty()) {
    // A component is only taken apart when this is its last owner. A component still held
    // elsewhere (the registry, another list) loses one reference and is not freed.
    ManagedShapePtr last = std::move(pending.back());
    pending.pop_back();
    // The last owner takes the components over, so freeing it recurses no
    // further.
    if (last && last.use_count() == 1) {
      for (auto& c : last->components) pending.push_back(std::move(c));
      // Emptied before `last` is dropped at the end of the iteration, so its destructor finds no
      // components and returns at once.
      last->components.clear();
    }
  }
}

// The record class each shape type is built from; UNION and SUBTRACTION share BooleanProperties. A
// type with no row here falls back to the base class in properties_class.
const std::vector<std::pair<ShapeType, const RecordType*>>& properties_class_table() {
  static const std::vector<std::pair<ShapeType, const RecordType*>> table = {
      {ShapeType::BOX, &BoxProperties::record_type()},
      {ShapeType::SPHERE, &SphereProperties::record_type()},
      {ShapeType::CYLINDER, &CylinderProperties::record_type()},
      {ShapeType::CONE, &ConeProperties::record_type()},
      {ShapeType::TORUS, &TorusProperties::record_type()},
      {ShapeType::RECTANGLE, &RectangleProperties::record_type()},
      {ShapeType::CIRCLE, &CircleProperties::record_type()},
      {ShapeType::IMPORTED, &ImportedProperties::record_type()},
      {ShapeType::FACE, &FaceProperties::record_type()},
      {ShapeType::ARRAY, &ArrayProperties::record_type()},
      {ShapeType::FILLET, &FilletProperties::record_type()},
      {ShapeType::CORNER_ROUND, &CornerRoundProperties::record_type()},
      {ShapeType::POLYLINE_ROUND, &PolylineRoundProperties::record_type()},
      {ShapeType::PLANE, &PlaneProperties::record_type()},
      {ShapeType::SKETCH, &SketchProperties::record_type()},
      {ShapeType::POLYLINE, &PolylineProperties::record_type()},
      {ShapeType::EXTRUDE, &ExtrudeProperties::record_type()},
      {ShapeType::UNION, &BooleanProperties::record_type()},
      {ShapeType::SUBTRACTION, &BooleanProperties::record_type()},
  };
  return table;
}

const RecordType& properties_class(ShapeType t) {
  for (const auto& [type, rt] : properties_class_table())
    if (type == t) return *rt;
  // Types without a row (sketch elements such as LINE or ARC among them) expect only the base
  // record class.
  return Quenby::record_type();
}

// ---------------------------------------------------------------------------
// Frame

CoreCorvath::CoreCorvath(std::shared_ptr<DrulenProtocol> geo_service)
    // A hidden component's colour change is a command of its own, as a
    // top-level shape's is: an undo of another command restores the
    // component from a snapshot, which must not bring an older colour back.
    : CoreManager({false, registry::HiddenEdit::Recorded, registry::RenameText::OldAndNewName,
                   registry::Removal::WithComponents, "Clear all"}),
      geo_(geo_service ? std::move(geo_service) : std::make_shared<services::Drulen>()) {
  // This manager refuses operations past the limits, so it has the registry keep per-tree counts.
  shapes_.count_trees();
}

// ---------------------------------------------------------------------------
// Undo integration

SnapshotPtr CoreCorvath::_snapshot(const std::string& shape_id) const {
  // A null snapshot marks the id as absent in an undo state; the creation paths below set null for
  // a new id in their `before` state so that an undo removes it.
  ManagedShapePtr ms = find(shape_id);
  return ms ? snapshot_of(*ms) : nullptr;
}

void CoreCorvath::_collect_snapshots(const ManagedShape& ms, Filled<State, false> out) const {
  // The null check raises the host's wording for a missing mapping before the tree is walked.
  if (!out) throw WrongType("out must be a mapping, not 'NoneType'");
  registry::collect_snapshots(ms, *out.map);
}


// ---------------------------------------------------------------------------
// Construction and placement

TopoDS_Shape CoreCorvath::_apply_transformations(const NullableShape& shape, const Quenby& p) {
  // The shape is rotated about the origin around x, then y, then z, and then translated. Zero
  // angles and a zero translation skip the kernel call. Example: rotation (90, 0, 0) and
  // translation (10, 0, 0) turn the shape a quarter turn about x, then move it 10 along x.
  TopoDS_Shape s = shape;
  const Rotation& r = p.rotation;
  if (r.x != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {1, 0, 0}, r.x);
  if (r.y != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {0, 1, 0}, r.y);
  if (r.z != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {0, 0, 1}, r.z);
  const Translation& t = p.translation;
  if (t.x != 0 || t.y != 0 || t.z != 0) s = geo_->translate_shape(s, t.x, t.y, t.z);
  return s;
}

TopoDS_Shape CoreCorvath::_update_transformed_shape(const ManagedShape& ms, const Quenby& new_properties) {
  // `ms.shape` already carries a placement, so it is taken back to the origin before the new one
  // is applied.
  TopoDS_Shape s = ms.shape;
  // The placement the shape carries: that of the values it was built from.
  if (const RecordPtr& old = built_record(ms)) {
    const Translation& t = old->translation;
    // The undo runs in reverse: translation first, then the z, y and x rotations with negated
    // angles, so the shape ends up as it was before _apply_transformations placed it.
    if (t.x != 0 || t.y != 0 || t.z != 0) s = geo_->translate_shape(s, -t.x, -t.y, -t.z);
    const Rotation& r = old->rotation;
    if (r.z != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {0, 0, 1}, -r.z);
    if (r.y != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {0, 1, 0}, -r.y);
    if (r.x != 0) s = geo_->rotate_shape(s, {0, 0, 0}, {1, 0, 0}, -r.x);
  }
  // An entry with no built record is taken as unplaced and only gets the new placement.
  return _apply_transformations(s, new_properties);
}

namespace {

// The size tests: a NaN or infinite dimension fails them like a zero one
// (the kernel's builders would refuse it with an error instead).
bool above_zero(double x) { return std::isfinite(x) && x > 0; }
// The cone's top radius alone may be zero (a pointed cone); every other dimension must be
// positive.
bool at_least_zero(double x) { return std::isfinite(x) && x >= 0; }

}  // namespace

// Returns a null shape for every refusal: a value outside the size box, a non-positive dimension,
// a record of another class than the type needs, or a type that cannot be built from a record
// alone (booleans, planes, sketches, modifiers). Callers treat null as failure.
TopoDS_Shape CoreCorvath::_create_shape_from_properties(ShapeType t, const Quenby& p) {
  // Outside the size box the kernel crashes, spins or builds wrong shapes.
  if (models::size_box_refusal(p)) return {};
  switch (t) {
    case ShapeType::BOX:
      if (auto* r = as<BoxProperties>(p)) {
        if (!above_zero(r->width) || !above_zero(r->height) || !above_zero(r->depth)) return {};
        return _apply_transformations(geo_->create_box(r->width, r->height, r->depth), p);
      }
      return {};
    case ShapeType::SPHERE:
      if (auto* r = as<SphereProperties>(p)) {
        if (!above_zero(r->radius)) return {};
        return _apply_transformations(geo_->create_sphere(r->radius), p);
      }
      return {};
    case ShapeType::CYLINDER:
      if (auto* r = as<CylinderProperties>(p)) {
        if (!above_zero(r->radius) || !above_zero(r->height)) return {};
        return _apply_transformations(geo_->create_cylinder(r->radius, r->height), p);
      }
      return {};
    case ShapeType::CONE:
      if (auto* r = as<ConeProperties>(p)) {
        if (!above_zero(r->base_radius) || !at_least_zero(r->top_radius) || !above_zero(r->height)) return {};
        return _apply_transformations(geo_->create_cone(r->base_radius, r->top_radius, r->height), p);
      }
      return {};
    case ShapeType::TORUS:
      if (auto* r = as<TorusProperties>(p)) {
        if (!above_zero(r->major_radius) || !above_zero(r->minor_radius)) return {};
        return _apply_transformations(geo_->create_torus(r->major_radius, r->minor_radius), p);
      }
      return {};
    case ShapeType::RECTANGLE:
      if (auto* r = as<RectangleProperties>(p)) {
        if (!above_zero(r->width) || !above_zero(r->height)) return {};
        return _apply_transformations(geo_->create_rectangle(r->width, r->height), p);
      }
      return {};
    case ShapeType::CIRCLE:
      if (auto* r = as<CircleProperties>(p)) {
        if (!above_zero(r->radius)) return {};
        return _apply_transformations(geo_->create_circle(r->radius), p);
      }
      return {};
    case ShapeType::POLYLINE:
      // A polyline is built from its points as given: it gets no dimension test here and no
      // placement from the record.
      if (auto* r = as<PolylineProperties>(p))
        return geo_->create_polyline(std::vector<Point3>(r->points.begin(), r->points.end()), r->closed);
      return {};
    // Types that need components or have no geometry reach here, UNION and SUBTRACTION among them.
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// Limits

using registry::array_copies;

// Predicts the model's counts after the trees in `joining` are added, those in `leaving` leave,
// and `replaced` stands in for `original` inside the top-level tree that holds it. Nothing in the
// registry changes.
ModelCounts CoreCorvath::counts_after(const std::vector<const ManagedShape*>& joining,
                                      const std::vector<const ManagedShape*>& leaving, const ManagedShape* original,
                                      const ManagedShape* replaced) {
  const ModelCounts now = shapes_.counts();
  auto none = [](const ManagedShape&) -> const TreeCounts* { return nullptr; };
  ModelCounts after;
  auto add = [&](const TreeCounts& t) {
    after.objects += t.objects;
    after.built += t.built;
    after.depth = std::max(after.depth, t.height);
  };
  // The trees that leave, and the one holding the original, which comes
  // back with the replacement in its place.
  std::vector<const ManagedShape*> out = leaving;
  // holders_of lists the holders nearest first, so its last entry is the top-level tree that holds
  // `original`.
  if (original) {
    const ManagedShape* top = original;
    for (const ManagedShapePtr& h : holders_of(*original)) top = h.get();
    out.push_back(top);
  }
  std::unordered_set<const ManagedShape*> left;
  bool kept = true;
  // The quick path needs cached counts for every tree that leaves, and each of them only once:
  // `insert` returns false on a duplicate, and the `&&` chain stops at the first miss.
  for (const ManagedShape* ms : out) kept = kept && shapes_.tree_counts(*ms) && left.insert(ms).second;
  if (kept) {
    // The kept counts of the model's other trees, and the trees that
    // change: an operation's inputs bring their counts along.
    after = {now.objects, now.built, shapes_.depth_without(out)};
    for (const ManagedShape* ms : out) {
      after.objects -= shapes_.tree_counts(*ms)->objects;
      after.built -= shapes_.tree_counts(*ms)->built;
    }
    // The tree holding `original` is counted again with the replacement in place; `out.back()` is
    // that tree, pushed last above.
    if (original) add(registry::count_tree(*out.back(), none, original, replaced));
    // A joining tree that holds a leaving tree (a new boolean over its inputs) takes that input's
    // cached counts, so only the new node itself is walked.
    auto leaving_tree = [&](const ManagedShape& c) { return left.count(&c) ? shapes_.tree_counts(c) : nullptr; };
    for (const ManagedShape* ms : joining) add(registry::count_tree(*ms, leaving_tree));
    return after;
  }
  // A model whose trees cannot be told apart is counted whole.
  const std::unordered_set<const ManagedShape*> gone(leaving.begin(), leaving.end());
  for (const auto& [id, ms] : shapes_)
    if (ms->top_level() && !gone.count(ms.get())) add(registry::count_tree(*ms, none, original, replaced));
  for (const ManagedShape* ms : joining) add(registry::count_tree(*ms, none, original, replaced));
  return after;
}

// Checks the shape count first, then the depth, then the built count; only the first limit passed
// is named. Example: 100001 objects gives "The model would hold more than 100000 shapes, more than
// a project file can hold."
bool CoreCorvath::within_limits(const std::string& title, const std::vector<const ManagedShape*>& joining,
                                const std::vector<const ManagedShape*>& leaving, const ManagedShape* original,
                                const ManagedShape* replaced) {
  // Counted as a project file writes the model: a shape listed twice is
  // written (and counted) twice, and a list that loops back never ends.
  const ModelCounts after = counts_after(joining, leaving, original, replaced);
  std::string refusal;
  if (after.objects > limits::max_shape_objects)
    refusal = "hold more than " + std::to_string(limits::max_shape_objects) + " shapes";
  else if (after.depth > limits::max_shape_depth)
    refusal = "nest shapes deeper than " + std::to_string(limits::max_shape_depth) + " levels";
  else if (after.built > limits::max_built_shapes)
    refusal = "build more than " + std::to_string(limits::max_built_shapes) + " shapes";
  else
    return true;
  // Refusal is reported to the host through the failure hook; callers return without changing
  // anything.
  _notify_operation_failed(title, "The model would " + refusal + ", more than a project file can hold.");
  return false;
}

// `lead` goes in front of the refusal, e.g. "Invalid properties: " followed by the size-box text
// and a full stop.
bool CoreCorvath::within_size_box(const std::string& title, const Quenby& record, const std::string& lead) {
  const std::optional<std::string> outside = models::size_box_refusal(record);
  if (!outside) return true;
  _notify_operation_failed(title, lead + *outside + ".");
  return false;
}

ModelCounts CoreCorvath::_model_counts() { return shapes_.counts(); }
ModelCounts CoreCorvath::_model_counts_afresh() const { return shapes_.counted_afresh(); }

// ---------------------------------------------------------------------------
// Creation

ManagedShapePtr CoreCorvath::create_shape(ShapeType shape_type, const RecordPtr& properties, const Color& color,
                                          std::optional<std::string> name) {
  // The null record raises before a name is drawn or anything is counted.
  if (!properties) throw WrongType("create_shape: properties must be a property record");
  std::string display = name ? *name : _generate_shape_name(shape_type);
  // A bare entry of the new type stands for the shape in the count: one object with no components.
  ManagedShape leaf;
  leaf.shape_type = shape_type;
  if (!within_limits("Create " + title_of(shape_type), {&leaf})) return nullptr;
  TopoDS_Shape shape = _create_shape_from_properties(shape_type, *properties);
  // The failure text names the size-box refusal when there is one, and otherwise points at the
  // dimensions.
  if (shape.IsNull()) {
    const std::optional<std::string> outside = models::size_box_refusal(*properties);
    _notify_operation_failed("Create " + title_of(shape_type),
                             outside ? "The shape geometry could not be constructed: " + *outside + "."
                                     : "The shape geometry could not be constructed. Check that the dimensions are valid.");
    return nullptr;
  }
  // The command description uses the type's raw enum value, while the failure title uses its title
  // form.
  return register_new("Create " + std::string(enum_value(shape_type)), shape_type, std::move(display), shape, color,
                      properties);
}

ManagedShapePtr CoreCorvath::import_shape(const std::string& filename, const Color& color, Nullable<Quenby> properties,
                                          std::optional<std::string> name) {
  TopoDS_Shape shape = read_import_file(filename);
  if (shape.IsNull()) return nullptr;
  return add_imported_shape(shape, color, std::move(properties), std::move(name));
}

TopoDS_Shape CoreCorvath::read_import_file(const std::string& filename) {
  TopoDS_Shape shape;
  services::StoppedReads stops;
  // The read runs under a progress scope opened by `_operation`.
  _operation("Importing file...", [&] { shape = geo_->import_file(filename); });
  // A read stopped inside a whole operation (a project load) fails that
  // operation, also when an override of the progress scope swallowed it.
  if (const services::WholeReads* whole = services::WholeReads::current();
      shape.IsNull() && whole && !whole->stopped().empty())
    throw services::ImportStopped(whole->stopped());
  // A stopped read says so: the file itself may be sound.
  if (shape.IsNull() && !stops.reason().empty())
    _notify_operation_failed("Import File", "Could not import '" + filename + "': " + stops.reason() + ".");
  else if (shape.IsNull())
    _notify_operation_failed("Import File", "Could not import '" + filename +
                                                "'. The file may be missing, corrupt, or in an unsupported format.");
  // A null result has already been reported to the host above.
  return shape;
}

ManagedShapePtr CoreCorvath::add_imported_shape(const TopoDS_Shape& shape, const Color& color, RecordPtr properties,
                                                std::optional<std::string> name) {
  // An import without a record gets a fresh ImportedProperties record.
  if (!properties) properties = std::make_shared<ImportedProperties>();
  std::string display = name ? *name : _generate_shape_name(ShapeType::IMPORTED);
  ManagedShape leaf;
  leaf.shape_type = ShapeType::IMPORTED;
  // The limits are tested before the size box, and `||` stops at the first refusal, so only one
  // failure is reported.
  if (!within_limits("Import File", {&leaf}) || !within_size_box("Import File", *properties)) return nullptr;
  // The file's shape gets the record's placement, which _update_transformed_shape later takes back
  // off when the record changes.
  TopoDS_Shape placed = _apply_transformations(shape, *properties);
  return register_new("Import " + display, ShapeType::IMPORTED, display, placed, color, std::move(properties));
}

ManagedShapePtr CoreCorvath::register_plane(const std::string& description,
                                            std::shared_ptr<PlaneProperties> props, const Color& color,
                                            std::string name) {
  // A plane counts as one leaf object, and it is registered with a null shape.
  ManagedShape leaf;
  leaf.shape_type = ShapeType::PLANE;
  if (!within_limits("Create Plane", {&leaf}) || !within_size_box("Create Plane", *props)) return nullptr;
  return register_new(description, ShapeType::PLANE, std::move(name), {}, color, std::move(props));
}

namespace {
void set_plane(PlaneProperties& p, const services::PlaneParams& params) {
  // `params` holds the origin first, then the normal.
  const auto& [o, n] = params;
  p.normal_x = n[0], p.normal_y = n[1], p.normal_z = n[2];
  p.origin_x = o[0], p.origin_y = o[1], p.origin_z = o[2];
}
}  // namespace

ManagedShapePtr CoreCorvath::create_plane_from_standard(StandardPlane standard_plane, const Color& color,
                                                        std::optional<std::string> name) {
  // Standard planes get a view name keyed by the plane's enum value; a value not listed keeps the
  // generated name.
  static const std::pair<const char*, const char*> kViewNames[] = {
      {"xz", "Top Plane (XZ)"}, {"xy", "Front Plane (XY)"}, {"yz", "Right Plane (YZ)"}};
  const std::string value(enum_value(standard_plane));
  services::PlaneParams params = geo_->plane_params_for_standard(value);
  std::string display;
  if (name) {
    display = *name;
  } else {
    // The generated name is drawn even when a view name then replaces it.
    display = _generate_shape_name(ShapeType::PLANE);
    for (const auto& [key, view] : kViewNames)
      if (value == key) display = view;
  }
  auto props = std::make_shared<PlaneProperties>();
  set_plane(*props, params);
  props->source = "standard";
  props->standard_plane = value;
  return register_plane("Create plane (" + value + ")", std::move(props), color, std::move(display));
}

const ManagedShapePtr& registry_entry(const Registry& r, const std::string& id) {
  const ManagedShapePtr* p = r.find(id);
  // A missing id raises NotFound carrying the id.
  if (!p) throw NotFound(id);
  return *p;
}

std::string text_form(const ManagedShape& s, const std::function<std::string(const std::string&)>& text,
                      const std::function<std::string(const char* field)>& shown) {
  std::string ids;
  // Component ids are quoted and comma-separated, e.g. 'a', 'b'; the components' own fields are
  // not printed.
  for (const auto& c : s.components) ids += (ids.empty() ? "'" : ", '") + c->shape_id + "'";
  return "ManagedShape(shape_id=" + text(s.shape_id) + ", shape=" + shown("shape") +
         ", shape_type=" + shown("shape_type") + ", name=" + text(s.name) + ", color=" + shown("color") +
         ", properties=" + shown("properties") + ", components=[" + ids + "], parent_id=" + shown("parent_id") + ")";
}

namespace {

// Exactly three numbers. A wrong count is, for the rotation, a wrong type
// and for the translation a wrong value, as the host tells them apart.
Point3 plane_vector(const HostVector& given, const char* what) {
  // A vector given as None reads as an empty list, so it is reported as holding 0 values.
  const std::vector<HostValue<double>> items = given.get().value_or(std::vector<HostValue<double>>{});
  const bool rotation = std::string_view(what) == "rotation_deg";
  if (items.size() != 3) {
    const std::string msg = std::string(what) + " must hold exactly 3 values, got " + std::to_string(items.size());
    // The host tells a wrong count in a rotation apart from one in a translation, so the two raise
    // different errors.
    if (rotation) throw WrongType(msg);
    throw InvalidValue(msg);
  }
  Point3 p{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<double> d = items[i].get();
    // The error names the host type of the first item that is not a number.
    if (!d) throw WrongType(std::string(what) + " values must be numbers, not '" + items[i].type_name() + "'");
    p[i] = *d;
  }
  return p;
}

}  // namespace

ManagedShapePtr CoreCorvath::create_arbitrary_plane_as_given(const HostVector& translation,
                                                             const HostVector& rotation_deg, const Color& color,
                                                             const HostValue<std::string>& name) {
  // The rotation is checked before the translation, so input wrong in both reports the rotation.
  const Point3 rotation = plane_vector(rotation_deg, "rotation_deg");
  const Point3 position = plane_vector(translation, "translation");
  std::optional<std::string> text;
  // None leaves the name unset, which draws a generated one; any other non-string value raises
  // WrongType.
  if (!name.is_none() && !(text = name.get()))
    throw WrongType("name must be a str or None, not '" + name.type_name() + "'");
  return create_arbitrary_plane(position, rotation, color, std::move(text));
}

ManagedShapePtr CoreCorvath::create_arbitrary_plane(const Point3& translation, const Point3& rotation_deg,
                                                    const Color& color, std::optional<std::string> name) {
  // The plane's normal is the z axis turned by the given rotation, and its origin is the
  // translation.
  const Point3 n = normal_from_rotation_deg(rotation_deg[0], rotation_deg[1], rotation_deg[2]);
  std::string display = name ? *name : _generate_shape_name(ShapeType::PLANE);
  auto props = std::make_shared<PlaneProperties>();
  // The placement is kept next to the derived origin and normal; an update of a "custom" plane
  // derives them again from these fields.
  props->translation = Translation{translation[0], translation[1], translation[2]};
  props->rotation = Rotation{rotation_deg[0], rotation_deg[1], rotation_deg[2]};
  set_plane(*props, {translation, n});
  props->source = "custom";
  return register_plane("Create custom plane", std::move(props), color, std::move(display));
}

ManagedShapePtr CoreCorvath::create_plane_from_face_shape(const NullableShape& face_topo, const Color& color,
                                                          std::optional<std::string> name) {
  if (face_topo.IsNull()) return nullptr;
  services::PlaneParams params;
  try {
    // A shape the service cannot read a plane from raises InvalidValue, which is turned into a
    // quiet null result with no failure hook.
    params = geo_->plane_params_from_face(face_topo);
  } catch (const InvalidValue&) {
    return nullptr;
  }
  std::string display = name ? *name : _generate_shape_name(ShapeType::PLANE);
  auto props = std::make_shared<PlaneProperties>();
  set_plane(*props, params);
  props->source = "from_face";
  return register_plane("Create plane from face", std::move(props), color, std::move(display));
}

ManagedShapePtr CoreCorvath::create_plane_from_face(const std::string& face_shape_id, const Color& color,
                                                    std::optional<std::string> name) {
  ManagedShapePtr face = find(face_shape_id);
  // An unregistered id, or an entry without geometry (a plane, an empty sketch), gives no plane.
  if (!face || face->shape.IsNull()) return nullptr;
  services::PlaneParams params;
  try {
    params = geo_->plane_params_from_face(face->shape);
  } catch (const InvalidValue&) {
    return nullptr;
  }
  std::string display = name ? *name : _generate_shape_name(ShapeType::PLANE);
  auto props = std::make_shared<PlaneProperties>();
  set_plane(*props, params);
  props->source = "from_face";
  // The face's id is kept in the record, unlike the unregistered-shape variant above.
  props->source_face_id = face_shape_id;
  return register_plane("Create plane from face", std::move(props), color, std::move(display));
}

// ---------------------------------------------------------------------------
// Update and recomputation

TopoDS_Shape CoreCorvath::_recompute_boolean_from_components(const ManagedShape& ms) {
  // Without components, or for a type that is not a boolean, the current shape is returned
  // unchanged.
  if (ms.components.empty()) return ms.shape;
  const bool fuse = ms.shape_type == ShapeType::UNION;
  if (!fuse && ms.shape_type != ShapeType::SUBTRACTION) return ms.shape;
  // The components are folded left to right: ((c0 op c1) op c2) and so on, so for a subtraction
  // the first component is cut by each of the others.
  TopoDS_Shape acc = ms.components[0]->shape;
  std::vector<TopoDS_Shape> inputs{acc};
  for (std::size_t i = 1; i < ms.components.size(); ++i) {
    const TopoDS_Shape& s = ms.components[i]->shape;
    inputs.push_back(s);
    acc = fuse ? geo_->fuse_shapes(acc, s) : geo_->cut_shapes(acc, s);
    // A failed step stops the fold with a null result.
    if (acc.IsNull()) return {};
  }
  // Both the raw fold and its same-domain unification go to checked_merge together with the
  // inputs, and its result is returned.
  return registry::checked_merge(acc, geo_->unify_same_domain(acc), inputs);
}

TopoDS_Shape CoreCorvath::_build_array_compound(const NullableShape& base_shape, const ArrayProperties& p) {
  return geo_->create_array_compound(base_shape, {p.count_x, p.count_y, p.count_z},
                                     {p.spacing_x, p.spacing_y, p.spacing_z});
}

TopoDS_Shape CoreCorvath::_recompute_array_from_component(const ManagedShape& ms) {
  if (ms.components.empty()) return {};
  // Reads the counts and spacing from the built record, not from the host's record, which may have
  // been changed in place.
  return _build_array_compound(ms.components[0]->shape, require<ArrayProperties>(*built_record(ms)));
}

TopoDS_Shape CoreCorvath::_recompute_fillet_from_component(const ManagedShape& ms, const Nullable<Quenby>& properties) {
  if (ms.components.empty()) return {};
  // A record passed in (the new one during an update) is used in place of the built record, and it
  // must be of the modifier's class.
  const auto& p = require<FilletProperties>(properties ? *properties : *built_record(ms));
  // A result the kernel's checker refuses becomes null, which the caller treats as failure.
  return checked(geo_->apply_fillet(ms.components[0]->shape, p.fillet_radius, indices_of(p.edge_indices)));
}

TopoDS_Shape CoreCorvath::_recompute_corner_round_from_component(const ManagedShape& ms,
                                                                 const Nullable<Quenby>& properties) {
  if (ms.components.empty()) return {};
  const auto& p = require<CornerRoundProperties>(properties ? *properties : *built_record(ms));
  return checked(geo_->apply_corner_round(ms.components[0]->shape, p.corner_radius, indices_of(p.vertex_indices)));
}

TopoDS_Shape CoreCorvath::_recompute_polyline_round_from_component(const ManagedShape& ms,
                                                                   const Nullable<Quenby>& properties) {
  if (ms.components.empty()) return {};
  const auto& p = require<PolylineRoundProperties>(properties ? *properties : *built_record(ms));
  return checked(
      geo_->apply_polyline_round(ms.components[0]->shape, p.corner_radius, indices_of(p.vertex_indices)));
}

TopoDS_Shape CoreCorvath::_recompute_extrude_from_component(const ManagedShape& ms, const Nullable<Quenby>& properties) {
  if (ms.components.empty()) return {};
  const auto& p = require<ExtrudeProperties>(properties ? *properties : *built_record(ms));
  return checked(geo_->extrude_shape(ms.components[0]->shape, p.depth));
}

TopoDS_Shape CoreCorvath::_rebuild_sketch_compound(const ManagedShape& ms) const {
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  bool any = false;
  for (const auto& c : ms.components) {
    // Each element is looked up by id in the registry, so the live entry's current shape goes in,
    // not the one the list points at.
    ManagedShapePtr live = find(c->shape_id);
    if (!live || live->shape.IsNull()) continue;
    builder.Add(compound, live->shape);
    any = true;
  }
  // A sketch none of whose elements has a shape gives a null shape, not an empty compound.
  return any ? TopoDS_Shape(compound) : TopoDS_Shape();
}

TopoDS_Shape CoreCorvath::recompute_parent(const ManagedShape& parent) {
  TopoDS_Shape result;
  switch (parent.shape_type) {
    case ShapeType::ARRAY: result = _recompute_array_from_component(parent); break;
    case ShapeType::FILLET: result = _recompute_fillet_from_component(parent); break;
    case ShapeType::CORNER_ROUND: result = _recompute_corner_round_from_component(parent); break;
    case ShapeType::POLYLINE_ROUND: result = _recompute_polyline_round_from_component(parent); break;
    case ShapeType::EXTRUDE: result = _recompute_extrude_from_component(parent); break;
    // A sketch is rebuilt from its elements, not refolded.
    case ShapeType::SKETCH: result = _rebuild_sketch_compound(parent); break;
    default: result = _recompute_boolean_from_components(parent); break;
  }
  // The placement of the values the parent was built from goes back on top of the recomputed base.
  return result.IsNull() ? result : _apply_transformations(result, *built_record(parent));
}

bool is_sketch_element(ShapeType t) {
  return t == ShapeType::RECTANGLE || t == ShapeType::CIRCLE || t == ShapeType::LINE || t == ShapeType::ARC ||
         t == ShapeType::SKETCH_POLYLINE;
}

namespace {

std::shared_ptr<SketchElementBuilder>& builder_slot() {
  // A single builder for the process; until one is set, sketch elements cannot be rebuilt and the
  // operations that need them fail.
  static std::shared_ptr<SketchElementBuilder> slot;
  return slot;
}

}  // namespace

void set_sketch_element_builder(std::shared_ptr<SketchElementBuilder> builder) {
  builder_slot() = std::move(builder);
}
std::shared_ptr<SketchElementBuilder> sketch_element_builder() { return builder_slot(); }

ManagedShapePtr CoreCorvath::Recomputation::copy_of(const ManagedShape& ms) {
  // One copy per id: a shape reached twice during one recomputation is copied once, and `order`
  // keeps the order of first copying, which store_recomputed follows.
  auto it = copies.find(ms.shape_id);
  if (it != copies.end()) return it->second;
  // A member-wise copy: its components still point at the live entries until relink swaps them.
  auto copy = std::make_shared<ManagedShape>(ms);
  copies.emplace(ms.shape_id, copy);
  order.push_back(ms.shape_id);
  return copy;
}

void CoreCorvath::Recomputation::relink(ManagedShape& ms) const {
  for (auto& c : ms.components)
    if (c)
      if (auto it = copies.find(c->shape_id); it != copies.end() && it->second.get() != &ms) c = it->second;
}

std::vector<ManagedShapePtr> CoreCorvath::holders_of(const ManagedShape& ms) const {
  // Parent chain of `ms`, nearest holder first and the top-level one last; it stops at an id that
  // is not registered.
  std::vector<ManagedShapePtr> chain;
  std::unordered_set<const ManagedShape*> seen{&ms};
  std::optional<std::string> next = ms.parent_id;
  while (next) {
    ManagedShapePtr holder = find(*next);
    // A chain that loops back is cut where it does.
    if (!holder || !seen.insert(holder.get()).second) break;
    chain.push_back(holder);
    next = holder->parent_id;
  }
  return chain;
}

ManagedShapePtr CoreCorvath::sketch_holding(const ManagedShape& ms) const {
  // A sketch is its own holding sketch; it is returned as registered.
  if (ms.shape_type == ShapeType::SKETCH) return find(ms.shape_id);
  for (const ManagedShapePtr& h : holders_of(ms)) {
    if (h->shape_type == ShapeType::SKETCH) return h;
    // Only booleans may stand between an element and its sketch: a holder of any other type (an
    // extrude, say) ends the search with null.
    if (!registry::is_boolean(h->shape_type)) return nullptr;
  }
  return nullptr;
}

std::shared_ptr<PlaneProperties> CoreCorvath::plane_of_sketch(const ManagedShape& sketch) const {
  const auto* props = sketch.properties ? as<SketchProperties>(*sketch.properties) : nullptr;
  // A removed plane's record is kept, and saved with the sketch: its
  // elements go on being built where the file will rebuild them.
  RecordPtr plane = props ? _sketch_plane_record(props->plane_id) : nullptr;
  return plane ? std::static_pointer_cast<PlaneProperties>(plane) : nullptr;
}

TopoDS_Shape CoreCorvath::rebuild_sketch_element(const Recomputation& work, const ManagedShape& ms,
                                                 const Quenby& record) {
  const std::shared_ptr<SketchElementBuilder> builder = sketch_element_builder();
  // Without a sketch element builder nothing can be rebuilt, and a null shape makes the caller
  // fail.
  if (!builder) return {};
  if (registry::is_boolean(ms.shape_type)) {
    if (ms.components.empty()) return {};
    // The boolean is combined from a copy whose components point at recomputed copies where there
    // are any, so an edit below it is seen.
    ManagedShape trial = ms;
    work.relink(trial);
    for (const auto& c : trial.components)
      if (!c || c->shape.IsNull()) return {};
    return builder->combination(trial);
  }
  if (!is_sketch_element(ms.shape_type)) return {};
  const ManagedShapePtr sketch = sketch_holding(ms);
  const std::shared_ptr<PlaneProperties> plane = sketch ? plane_of_sketch(*sketch) : nullptr;
  if (!plane) return {};
  // The element is built from `record` on its sketch's plane, which positions it, so callers apply
  // no placement of their own.
  return builder->element(ms.shape_type, record, plane);
}

bool CoreCorvath::recompute_holder(Recomputation& work, const ManagedShape& holder) {
  // The holder is recomputed on its copy, with its components relinked to copies made earlier in
  // this recomputation (the edited child among them).
  ManagedShapePtr copy = work.copy_of(holder);
  work.relink(*copy);
  TopoDS_Shape shape;
  if (copy->shape_type == ShapeType::SKETCH) {
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    bool any = false;
    for (const auto& c : copy->components) {
      if (!c) continue;
      // A component not recomputed here counts as registered now.
      ManagedShapePtr part = work.copies.count(c->shape_id) ? c : find(c->shape_id);
      if (!part || part->shape.IsNull()) continue;
      builder.Add(compound, part->shape);
      any = true;
    }
    // The compound is placed by the copy's record; a sketch left with no element shapes fails the
    // recomputation.
    if (any) shape = _apply_transformations(compound, *copy->properties);
    if (shape.IsNull()) return false;
  } else if (registry::is_boolean(copy->shape_type) && sketch_holding(holder)) {
    shape = rebuild_sketch_element(work, *copy, *copy->properties);
  } else {
    // An input without geometry (an empty sketch) gives nothing to build on.
    for (const auto& c : copy->components)
      if (!c || c->shape.IsNull()) return false;
    // Every input must have geometry first, since recompute_parent would fold or modify a null
    // shape.
    shape = recompute_parent(*copy);
  }
  if (shape.IsNull()) return false;
  copy->shape = shape;
  return true;
}

bool CoreCorvath::recompute_holders(Recomputation& work, const ManagedShape& ms) {
  // Nearest holder first, so each one is built on the copy of the holder just below it. The first
  // failure stops the walk with the live entries untouched.
  for (const ManagedShapePtr& holder : holders_of(ms))
    if (!recompute_holder(work, *holder)) return false;
  return true;
}

bool CoreCorvath::rebuild_sketches_on(Recomputation& work, const std::string& plane_id,
                                      const std::shared_ptr<PlaneProperties>& plane) {
  std::vector<ManagedShapePtr> sketches;
  // Collects the sketches drawn on `plane_id` that have elements; sketches without elements have
  // nothing to move.
  for (const auto& kv : shapes_) {
    const ManagedShape& s = *kv.second;
    if (s.shape_type != ShapeType::SKETCH || s.components.empty() || !s.properties) continue;
    const auto* sp = as<SketchProperties>(*s.properties);
    if (sp && sp->plane_id == plane_id) sketches.push_back(kv.second);
  }
  if (sketches.empty()) return true;
  const std::shared_ptr<SketchElementBuilder> builder = sketch_element_builder();
  // Sketches to rebuild but no builder: the plane move is refused.
  if (!builder) return false;
  for (const ManagedShapePtr& sketch : sketches) {
    // Inputs before what holds them: pre-order reversed.
    std::vector<const ManagedShape*> nodes;
    // Every node of the sketch's tree except the sketch itself; walked in reverse, each input
    // comes before what holds it.
    registry::for_each_in_tree(*sketch, [&](const ManagedShape& n) {
      if (&n != sketch.get()) nodes.push_back(&n);
    });
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      const ManagedShape& n = **it;
      TopoDS_Shape shape;
      if (registry::is_boolean(n.shape_type) && !n.components.empty()) {
        ManagedShapePtr copy = work.copy_of(n);
        work.relink(*copy);
        for (const auto& c : copy->components)
          if (!c || c->shape.IsNull()) return false;
        shape = builder->combination(*copy);
      } else if (is_sketch_element(n.shape_type) && n.properties) {
        shape = builder->element(n.shape_type, *n.properties, plane);
      } else {
        continue;  // nothing of a plane's to rebuild
      }
      if (shape.IsNull()) return false;
      // For a boolean, `copy_of` returns the copy made just above, so its combined shape lands on
      // that copy.
      work.copy_of(n)->shape = shape;
    }
    // Once its elements are rebuilt, the sketch's compound and every holder above it are
    // recomputed.
    if (!recompute_holder(work, *sketch) || !recompute_holders(work, *sketch)) return false;
  }
  return true;
}

void CoreCorvath::store_recomputed(const Recomputation& work, const std::string& edited) {
  // Shapes are copied into the live entries in the order they were first copied; an id that has
  // left the registry meanwhile is skipped.
  for (const std::string& id : work.order) {
    ManagedShapePtr live = find(id);
    const ManagedShapePtr& copy = work.copies.at(id);
    if (!live) continue;
    live->shape = copy->shape;
    // Only the edited entry takes the new record and is reported to the registry's counts; a
    // holder changes only its shape, which counts toward no limit.
    if (id == edited) {
      set_record(*live, copy->properties);
      shapes_.changed(live);
    }
  }
}

TopoDS_Shape CoreCorvath::_update_component_shape(const ManagedShapePtr& component, const RecordPtr& properties) {
  // A batch of its own, so holders announced here are called even when this is entered directly
  // rather than from update_shape.
  HookBatch batch(*this);
  // A top-level entry, a missing parent or a null record gives a null shape with nothing changed.
  if (!component || !component->parent_id || !properties) return {};
  ManagedShapePtr parent = find(*component->parent_id);
  if (!parent) return {};
  ManagedShape& ms = *component;
  const bool has_components = !ms.components.empty();
  Recomputation work;

  TopoDS_Shape base, fresh;
  bool placed = true;  // whether `base` still needs the record's placement
  const ManagedShapePtr sketch = sketch_holding(ms);
  // An element of a sketch stays on its sketch's plane, a removed one's
  // included (an element of a sketch with no plane record at all is built
  // from its record alone).
  if (sketch && ((is_sketch_element(ms.shape_type) && plane_of_sketch(*sketch)) ||
                 (registry::is_boolean(ms.shape_type) && has_components))) {
    placed = false;
    ManagedShape trial = ms;
    trial.properties = properties;
    fresh = rebuild_sketch_element(work, trial, *properties);
  } else {
    switch (ms.shape_type) {
      case ShapeType::UNION:
      case ShapeType::SUBTRACTION:
        if (has_components) {
          base = _recompute_boolean_from_components(ms);
          break;
        }
        // A boolean without components cannot be built from its record, so
        // _create_shape_from_properties gives null and the edit fails.
        placed = false;
        fresh = _create_shape_from_properties(ms.shape_type, *properties);
        break;
      case ShapeType::IMPORTED:
        placed = false;
        // An imported shape is moved from its old placement to the new one, so it is not placed
        // again below.
        fresh = _update_transformed_shape(ms, *properties);
        break;
      case ShapeType::EXTRUDE:
      case ShapeType::ARRAY:
      case ShapeType::FILLET:
      case ShapeType::CORNER_ROUND:
      case ShapeType::POLYLINE_ROUND:
        if (has_components) {
          // Refused before anything changes, as on the top-level path.
          require_record_of(ms.shape_type, *properties);
          switch (ms.shape_type) {
            case ShapeType::EXTRUDE: base = _recompute_extrude_from_component(ms, properties); break;
            case ShapeType::ARRAY:
              base = _build_array_compound(ms.components[0]->shape, require<ArrayProperties>(*properties));
              break;
            case ShapeType::FILLET: base = _recompute_fillet_from_component(ms, properties); break;
            case ShapeType::CORNER_ROUND: base = _recompute_corner_round_from_component(ms, properties); break;
            default: base = _recompute_polyline_round_from_component(ms, properties); break;
          }
          break;
        }
        [[fallthrough]];
      default:
        placed = false;
        fresh = _create_shape_from_properties(ms.shape_type, *properties);
        break;
    }
  }
  // The branches that computed a bare `base` get the new record's placement here; a null base
  // stays null.
  if (placed) fresh = base.IsNull() ? TopoDS_Shape() : _apply_transformations(base, *properties);
  if (fresh.IsNull()) return {};

  // Every holder up to the top is recomputed with the new component before
  // anything is stored: if one gives no shape, nothing changes.
  ManagedShapePtr copy = work.copy_of(ms);
  copy->shape = fresh;
  copy->properties = properties;
  if (!recompute_holders(work, ms)) return {};
  store_recomputed(work, ms.shape_id);
  // Only the holders are announced here; the edited component gets no hook of its own from this
  // method.
  for (const std::string& id : work.order)
    if (id != ms.shape_id)
      if (ManagedShapePtr holder = find(id)) announce_updated(id, holder);
  return fresh;
}

UpdateResult CoreCorvath::update_shape(const std::string& shape_id, const RecordPtr& properties) {
  HookBatch batch(*this);
  ManagedShapePtr ms = find(shape_id);
  // An unknown id is refused quietly, before the record is even checked.
  if (!ms) return UpdateResult::none();
  if (!properties) throw WrongType("update_shape: properties must be a property record");
  // A host that edits the registered record in place and hands it back
  // finds it as the shape was built from it if the update is refused
  // (whatever the way out); on success the values are those it gave.
  struct PutBack {
    ManagedShape& ms;
    const Quenby* given;
    ~PutBack() {
      // Restores only when the host handed back the very record stored and built from. After a
      // success, set_record has just copied these values, so the copy writes back what the record
      // already holds.
      if (ms.properties.get() != given || ms.built_for != given || !ms.built) return;
      try {
        copy_fields(*ms.properties, *ms.built);
      } catch (...) {  // same class: cannot fail
      }
    }
  } put_back{*ms, properties.get()};
  bool kernel_refuses = false;  // an array beyond one compound's copies, with its own error
  // Only an array with an array record is checked for its copy count; other records go on to the
  // size box alone.
  if (ms->shape_type == ShapeType::ARRAY && properties->is<ArrayProperties>()) {
    // New counts multiply what the array holds, wherever it stands.
    ManagedShape trial = *ms;
    trial.properties = properties;
    // Over the kernel's copy limit, the limits and size box are skipped, and the kernel refuses
    // the array with its own error.
    kernel_refuses = array_copies(trial) > services::kMaxArrayCopies;
    // The limits are counted with the edited array in place of the registered one inside its
    // top-level tree.
    if (!kernel_refuses && !within_limits("Update Shape", {}, {}, ms.get(), &trial)) return UpdateResult::none();
  }
  if (!kernel_refuses && !within_size_box("Update Shape", *properties, "Invalid properties: "))
    return UpdateResult::none();
  // The entry and every holder above it: a component's edit recomputes
  // them all.
  std::vector<std::string> touched{shape_id};
  for (const ManagedShapePtr& h : holders_of(*ms)) touched.push_back(h->shape_id);
  auto snapshot_pair = [&] {
    auto s = new_state();
    for (const std::string& id : touched) s->set(id, _snapshot(id));
    return s;
  };
  // Snapshots taken before any change; the after-state is snapshotted from the same ids once the
  // edit is done.
  StatePtr before = snapshot_pair();

  UpdateResult result;
  auto store = [&](const TopoDS_Shape& s) {
    ms->shape = s;
    set_record(*ms, properties);
    // The record may change what the shape counts toward the limits, so the registry recounts its
    // tree.
    shapes_.changed(ms);
    announce_updated(shape_id, ms);
  };
  const bool has_components = !ms->components.empty();
  const ShapeType t = ms->shape_type;

  if (ms->parent_id) {
    // A component's edit stores and announces itself; only the result is taken here.
    TopoDS_Shape s = _update_component_shape(ms, properties);
    if (!s.IsNull()) result = UpdateResult::of(s);
  } else if (has_components &&
             (t == ShapeType::UNION || t == ShapeType::SUBTRACTION || t == ShapeType::ARRAY ||
              t == ShapeType::FILLET || t == ShapeType::CORNER_ROUND || t == ShapeType::POLYLINE_ROUND ||
              t == ShapeType::EXTRUDE)) {
    TopoDS_Shape base;
    // A boolean takes any record class, since its shape is folded from the components alone.
    if (t != ShapeType::UNION && t != ShapeType::SUBTRACTION) require_record_of(t, *properties);
    switch (t) {
      case ShapeType::UNION:
      case ShapeType::SUBTRACTION: base = _recompute_boolean_from_components(*ms); break;
      case ShapeType::ARRAY:
        base = _build_array_compound(ms->components[0]->shape, require<ArrayProperties>(*properties));
        break;
      case ShapeType::FILLET: base = _recompute_fillet_from_component(*ms, properties); break;
      case ShapeType::CORNER_ROUND: base = _recompute_corner_round_from_component(*ms, properties); break;
      case ShapeType::POLYLINE_ROUND: base = _recompute_polyline_round_from_component(*ms, properties); break;
      default: base = _recompute_extrude_from_component(*ms, properties); break;
    }
    // A failed recomputation of a derived shape is silent.
    if (base.IsNull()) return UpdateResult::none();
    TopoDS_Shape placed = _apply_transformations(base, *properties);
    store(placed);
    result = UpdateResult::of(placed);
  } else if (t == ShapeType::IMPORTED || t == ShapeType::FACE) {
    // The shape keeps its geometry and only changes placement, from the built record's to the new
    // one.
    TopoDS_Shape s = _update_transformed_shape(*ms, *properties);
    if (!s.IsNull()) {
      store(s);
      result = UpdateResult::of(s);
    }
  } else if (t == ShapeType::SKETCH) {
    TopoDS_Shape compound = _rebuild_sketch_compound(*ms);
    TopoDS_Shape placed = compound.IsNull() ? TopoDS_Shape() : _apply_transformations(compound, *properties);
    // Stored even when null (a sketch with no element shapes), and then reported as changed
    // without a shape.
    store(placed);
    result = placed.IsNull() ? UpdateResult::yes() : UpdateResult::of(placed);
  } else if (t == ShapeType::PLANE) {
    // The sketches on the plane move with it, and so does what is built on
    // them: all computed on the plane as it will be before anything changes.
    Recomputation work;
    std::shared_ptr<PlaneProperties> moved;
    // A record of another class leaves `moved` null, which counts as a plane that stays where it
    // is.
    if (properties->is<PlaneProperties>()) {
      moved = std::static_pointer_cast<PlaneProperties>(properties->clone());
      PlaneProperties& p = *moved;
      // A custom plane's origin and normal follow its translation and rotation, as when it was
      // created.
      if (p.source == "custom") {
        p.origin_x = p.translation.x, p.origin_y = p.translation.y, p.origin_z = p.translation.z;
        const Point3 n = normal_from_rotation_deg(p.rotation.x, p.rotation.y, p.rotation.z);
        p.normal_x = n[0], p.normal_y = n[1], p.normal_z = n[2];
      }
    }
    // A plane that stays where it is leaves its sketches as they are. Where
    // it stood is what it was built from: the host may have edited its
    // record in place and handed that back.
    const RecordPtr& built = built_record(*ms);
    const auto* was = built ? as<PlaneProperties>(*built) : nullptr;
    // Compared exactly against the record the plane was built from; any difference in origin or
    // normal counts as a move.
    const bool stays = !moved || (was && was->origin_x == moved->origin_x && was->origin_y == moved->origin_y &&
                                  was->origin_z == moved->origin_z && was->normal_x == moved->normal_x &&
                                  was->normal_y == moved->normal_y && was->normal_z == moved->normal_z);
    // A refused rebuild leaves the result none, so the failure hook below reports it.
    if (stays || rebuild_sketches_on(work, shape_id, moved)) {
      if (moved) {
        // `moved` is only set when the record is a PlaneProperties, so the cast holds; the derived
        // origin and normal are written into the host's record.
        auto& p = static_cast<PlaneProperties&>(*properties);
        p.origin_x = moved->origin_x, p.origin_y = moved->origin_y, p.origin_z = moved->origin_z;
        p.normal_x = moved->normal_x, p.normal_y = moved->normal_y, p.normal_z = moved->normal_z;
      }
      for (const std::string& id : work.order) touched.push_back(id);
      // Retaken with the recomputed ids added; nothing live has changed yet, so it is still the
      // state before the edit.
      before = snapshot_pair();
      set_record(*ms, properties);
      store_recomputed(work);
      announce_updated(shape_id, ms);
      // Sketches, and holders not inside a sketch, are announced; elements and booleans inside a
      // sketch are not announced separately.
      for (const std::string& id : work.order)
        if (ManagedShapePtr moved_entry = find(id); moved_entry && (moved_entry->shape_type == ShapeType::SKETCH ||
                                                                     !sketch_holding(*moved_entry)))
          announce_updated(id, moved_entry);
      result = UpdateResult::yes();
    }
  } else {
    TopoDS_Shape s = _create_shape_from_properties(t, *properties);
    if (!s.IsNull()) {
      store(s);
      result = UpdateResult::of(s);
    }
  }

  if (result.kind == UpdateResult::Kind::None) {
    // Reached by every path that produced no result, except the silent refusals that returned
    // earlier.
    _notify_operation_failed("Update Shape", "Invalid properties: the shape could not be updated.");
    return result;
  }
  // The command is named after the entry's current name.
  _push_undo("Update " + ms->name, before, snapshot_pair());
  return result;
}

// ---------------------------------------------------------------------------
// Editing and queries

ManagedShapePtr CoreCorvath::get_base_shape(const std::string& shape_id) const {
  ManagedShapePtr s = find(shape_id);
  std::unordered_set<const ManagedShape*> seen;
  // Follows the first component through modifier shapes down to the first shape that is not one.
  // Example: a fillet of an array of a box gives the box. A modifier with no components gives
  // null.
  while (s && category(s->shape_type) == ShapeCategory::MODIFIER_OP) {
    if (!seen.insert(s.get()).second) return nullptr;  // a chain that loops has no base
    s = s->components.empty() ? nullptr : s->components[0];
  }
  return s;
}

std::vector<ManagedShapePtr> CoreCorvath::get_modifier_chain(const std::string& shape_id) const {
  std::vector<ManagedShapePtr> chain;
  ManagedShapePtr s = find(shape_id);
  // Bounded by the registry: a component list that loops back cannot spin.
  while (s && chain.size() <= shapes_.size()) {
    chain.push_back(s);
    if (category(s->shape_type) != ShapeCategory::MODIFIER_OP || s->components.empty()) break;
    s = s->components[0];
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

void CoreCorvath::_remove_component_subtree(const ManagedShape& ms) {
  registry::drop_component_subtree(shapes_, ms);
}

void CoreCorvath::_remove_shape(const ManagedShapePtr& ms) {
  HookBatch batch(*this);
  // The entry leaves with its components' subtrees, matching this manager's removal rule.
  registry::drop_and_report(*this, shapes_, ms->shape_id, *ms, registry::Removal::WithComponents);
}

std::vector<std::string> CoreCorvath::decompose_shape(const std::string& shape_id) {
  HookBatch batch(*this);
  ManagedShapePtr ms = find(shape_id);
  // Only a top-level, decomposable entry with components can be split apart; anything else gives
  // an empty list with nothing changed.
  if (!ms || !is_decomposable_shape_type(ms->shape_type) || !ms->top_level() || ms->components.empty())
    return {};
  auto before = new_state();
  _collect_snapshots(*ms, before.get());
  // After the decomposition the entry itself is absent.
  StatePtr after = single(shape_id, nullptr);
  std::vector<std::string> promoted;
  for (const auto& c : ms->components) {
    if (c == ms) continue;  // a shape listed among its own components is not promoted
    // The component becomes a top-level entry of its own; its own components stay under it and are
    // recorded as they stand.
    c->parent_id.reset();
    after->set(c->shape_id, snapshot_of(*c));
    for (const auto& cc : c->components) _collect_snapshots(*cc, after.get());
    promoted.push_back(c->shape_id);
  }
  registry::finish_decomposition(*this, shapes_, shape_id, *ms, before, after, promoted);
  return promoted;
}


// ---------------------------------------------------------------------------
// Booleans and modifiers

std::optional<std::string> CoreCorvath::combine(Boolean kind, const std::vector<std::string>& given_ids) {
  HookBatch batch(*this);
  const bool fuse = kind == Boolean::Union;
  std::optional<registry::CombinationStart> start = registry::start_combination(shapes_, fuse, given_ids);
  if (!start) return std::nullopt;
  // The inputs, result type, colour and `before` state all come from start_combination; a null
  // start refuses the operation.
  const std::vector<ManagedShapePtr>& inputs = start->inputs;
  {
    // The new boolean joins holding the inputs, which leave as top-level trees, so their cached
    // counts are reused.
    ManagedShape node;
    node.shape_type = start->type;
    node.components.assign(inputs.begin(), inputs.end());
    std::vector<const ManagedShape*> leaving;
    for (const auto& in : inputs) leaving.push_back(in.get());
    if (!within_limits(fuse ? "Boolean Union" : "Boolean Subtraction", {&node}, leaving)) return std::nullopt;
  }

  TopoDS_Shape result = inputs[0]->shape;
  auto report_failure = [&] {
    _notify_operation_failed(fuse ? "Boolean Union" : "Boolean Subtraction",
                             fuse ? "The shapes could not be fused. They may be invalid or non-manifold."
                                  : "The shapes could not be subtracted. They may be invalid or non-manifold.");
  };
  bool failed = false;
  // `completed` is false when the operation did not complete; a failed step has already reported
  // itself and sets `failed`.
  const bool completed = _operation(fuse ? "Computing boolean union..." : "Computing boolean subtraction...", [&] {
    for (std::size_t i = 1; i < inputs.size(); ++i) {
      result = fuse ? geo_->fuse_shapes(result, inputs[i]->shape) : geo_->cut_shapes(result, inputs[i]->shape);
      if (result.IsNull()) {
        failed = true;
        report_failure();
        return;
      }
    }
  });
  if (failed || !completed) return std::nullopt;

  // Every input's shape goes to the merge check, the first one included.
  std::vector<TopoDS_Shape> input_shapes;
  for (const auto& in : inputs) input_shapes.push_back(in->shape);
  result = registry::checked_merge(result, geo_->unify_same_domain(result), input_shapes);
  if (result.IsNull()) {
    // The kernel reported success with a shape its checker refuses.
    report_failure();
    return std::nullopt;
  }
  ManagedShapePtr ms =
      registry::combination_entry(*this, shapes_, start->type, result, start->color,
                                  std::make_shared<BooleanProperties>());
  registry::register_combination(*this, shapes_, ms, inputs, start->before,
                                 fuse ? "Union shapes" : "Subtract shapes");
  return ms->shape_id;
}

std::optional<std::string> CoreCorvath::union_shapes(const std::vector<std::string>& ids) {
  return combine(Boolean::Union, ids);
}
std::optional<std::string> CoreCorvath::subtract_shapes(const std::vector<std::string>& ids) {
  return combine(Boolean::Subtraction, ids);
}

namespace {
struct ModifierInfo {
  ShapeType type;
  const char* progress;  // null: no progress scope
  const char* title;
  const char* message;
  const char* description;
};

// Indexed by the Modifier's integer value, so the rows follow that enum's order.
const ModifierInfo& info(int kind) {
  static const ModifierInfo table[] = {
      {ShapeType::ARRAY, "Building shape array...", "Create Array", "The shape array could not be built.",
       "Create array"},
      {ShapeType::FILLET, "Applying fillet...", "Apply Fillet",
       "The fillet could not be applied. The radius may be too large for the selected edges.", "Apply fillet"},
      {ShapeType::CORNER_ROUND, nullptr, "Apply Corner Round",
       "The corner rounding could not be applied. The radius may be too large for the selected vertices.",
       "Apply corner round"},
      {ShapeType::POLYLINE_ROUND, nullptr, "Apply Polyline Round",
       "The polyline rounding could not be applied. The radius may be too large for the selected vertices.",
       "Apply polyline round"},
      {ShapeType::EXTRUDE, "Extruding shape...", "Extrude Shape",
       "The extrude could not be applied. The depth may be zero or the source shape is invalid.", "Extrude shape"},
  };
  return table[kind];
}

// The record's fields the operation reads: a record of another class
// simply has none of them.
template <class T>
const T& fields_of(const Quenby& rec, const char* field) {
  // A record of another class raises the host's missing-attribute error, naming the first field
  // the step would read.
  if (const T* r = as<T>(rec)) return *r;
  throw MissingMember("'" + std::string(rec.type().name) + "' object has no attribute '" + field + "'");
}
}  // namespace

// The raw kernel result, neither placed by the record nor checked; modify does both.
TopoDS_Shape CoreCorvath::modifier_step(Modifier kind, const TopoDS_Shape& base, const Quenby& p) {
  switch (kind) {
    case Modifier::Array: return _build_array_compound(base, fields_of<ArrayProperties>(p, "count_x"));
    case Modifier::Fillet: {
      const auto& r = fields_of<FilletProperties>(p, "fillet_radius");
      return geo_->apply_fillet(base, r.fillet_radius, indices_of(r.edge_indices));
    }
    case Modifier::CornerRound: {
      const auto& r = fields_of<CornerRoundProperties>(p, "corner_radius");
      return geo_->apply_corner_round(base, r.corner_radius, indices_of(r.vertex_indices));
    }
    case Modifier::PolylineRound: {
      const auto& r = fields_of<PolylineRoundProperties>(p, "corner_radius");
      return geo_->apply_polyline_round(base, r.corner_radius, indices_of(r.vertex_indices));
    }
    case Modifier::Extrude: return geo_->extrude_shape(base, fields_of<ExtrudeProperties>(p, "depth").depth);
  }
  return {};
}

std::optional<std::string> CoreCorvath::modify(Modifier kind, const std::string& base_shape_id,
                                               const RecordPtr& properties) {
  HookBatch batch(*this);
  const ModifierInfo& mi = info(static_cast<int>(kind));
  ManagedShapePtr base = find(base_shape_id);
  // Only a top-level shape can be modified; a hidden component or an unknown id gives no result.
  if (!base || !base->top_level()) return std::nullopt;
  if (!properties) throw WrongType("properties must be a property record");
  {
    ManagedShape node;
    node.shape_type = mi.type;
    node.properties = properties;
    node.components.push_back(base);
    // An array beyond one compound's copies is the kernel's to refuse; a
    // record of another class is refused for the field it lacks.
    if (array_copies(node) <= services::kMaxArrayCopies &&
        (!within_limits(mi.title, {&node}, {base.get()}) ||
         (properties->type().derives_from(properties_class(mi.type)) && !within_size_box(mi.title, *properties))))
      return std::nullopt;
  }
  auto before = new_state();
  before->set(base->shape_id, snapshot_of(*base));
  TopoDS_Shape result;
  bool completed = true;
  if (mi.progress)
    completed = _operation(mi.progress, [&] { result = modifier_step(kind, base->shape, *properties); });
  else
    result = modifier_step(kind, base->shape, *properties);
  // An array only places copies of the registered base; every other step
  // computes new geometry, which the kernel can hand back invalid.
  if (!completed || result.IsNull() || (kind != Modifier::Array && !registry::valid_result(result, {base->shape}))) {
    _notify_operation_failed(mi.title, mi.message);
    return std::nullopt;
  }
  auto ms = std::make_shared<ManagedShape>();
  ms->shape_id = free_shape_id(mi.type);
  ms->name = _generate_shape_name(mi.type);
  // The record's placement is applied as every later recomputation and a
  // project load apply it, so the shape never moves without an edit.
  result = _apply_transformations(result, *properties);
  ms->shape = result;
  ms->shape_type = mi.type;
  ms->color = base->color;
  set_record(*ms, properties);
  ms->components.push_back(base);
  // The base becomes the new entry's hidden component: a removed hook for it, then a created one
  // for the new shape.
  base->parent_id = ms->shape_id;
  announce_removed(base_shape_id);
  shapes_.add(ms);
  announce_created(ms->shape_id, ms);
  // The new id is absent before, so an undo removes the modifier and restores the base as it was.
  before->set(ms->shape_id, nullptr);
  auto after = new_state();
  after->set(base->shape_id, snapshot_of(*base));
  after->set(ms->shape_id, snapshot_of(*ms));
  _push_undo(mi.description, before, after);
  return ms->shape_id;
}

std::optional<std::string> CoreCorvath::create_shape_array(const std::string& id, const RecordPtr& p) {
  return modify(Modifier::Array, id, p);
}
std::optional<std::string> CoreCorvath::fillet_shape(const std::string& id, const RecordPtr& p) {
  return modify(Modifier::Fillet, id, p);
}
std::optional<std::string> CoreCorvath::corner_round_shape(const std::string& id, const RecordPtr& p) {
  return modify(Modifier::CornerRound, id, p);
}
std::optional<std::string> CoreCorvath::polyline_round_shape(const std::string& id, const RecordPtr& p) {
  return modify(Modifier::PolylineRound, id, p);
}
std::optional<std::string> CoreCorvath::extrude_shape(const std::string& id, const RecordPtr& p) {
  return modify(Modifier::Extrude, id, p);
}

std::vector<std::string> CoreCorvath::split_to_faces(const std::string& shape_id) {
  HookBatch batch(*this);
  ManagedShapePtr src = find(shape_id);
  // Only a top-level volume shape can be split.
  if (!src || !src->top_level() || !is_volume_shape_type(src->shape_type)) return {};
  services::Shapes faces;
  const bool completed = _operation("Splitting to faces...", [&] { faces = geo_->explode_to_faces(src->shape); });
  if (!completed || faces.empty()) {
    _notify_operation_failed("Split to Faces", "No faces could be extracted from the shape.");
    return {};
  }
  {
    // One leaf per face joins, and the source leaves, for the limits count.
    std::vector<ManagedShape> leaves(faces.size());
    std::vector<const ManagedShape*> joining;
    for (auto& leaf : leaves) {
      leaf.shape_type = ShapeType::FACE;
      joining.push_back(&leaf);
    }
    if (!within_limits("Split to Faces", joining, {src.get()})) return {};
  }
  // Name and colour are taken before the source is removed.
  const std::string name = src->name;
  const Color color = src->color;
  auto before = new_state();
  _collect_snapshots(*src, before.get());
  _remove_shape(src);
  // Every id the source's tree held is absent afterwards.
  StatePtr after = all_none(*before);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto face = std::make_shared<ManagedShape>();
    face->shape_id = free_shape_id(ShapeType::FACE);
    face->shape = faces[i];
    face->shape_type = ShapeType::FACE;
    // Faces are numbered from 1: a source named "A" gives "A_Face_1", "A_Face_2" and so on.
    face->name = name + "_Face_" + std::to_string(i + 1);
    face->color = color;
    set_record(*face, std::make_shared<FaceProperties>());
    shapes_.add(face);
    announce_created(face->shape_id, face);
    ids.push_back(face->shape_id);
    after->set(face->shape_id, snapshot_of(*face));
  }
  // The face ids are added as absent before, so an undo removes the faces and brings the source's
  // tree back.
  auto final_before = std::make_shared<State>(*before);
  for (const std::string& id : ids) final_before->set(id, nullptr);
  _push_undo("Split " + name + " to faces", final_before, after);
  return ids;
}

// ---------------------------------------------------------------------------
// Export

bool CoreCorvath::export_all(bool step, const std::string& filename) {
  services::Shapes shapes;
  // Only top-level entries with geometry are exported; components are part of their holders'
  // shapes, and planes and empty sketches have none.
  for (const auto& kv : shapes_)
    if (kv.second->top_level() && !kv.second->shape.IsNull()) shapes.push_back(kv.second->shape);
  // Stays false unless the export call inside the operation ran and reported success.
  bool ok = false;
  _operation(step ? "Exporting to STEP..." : "Exporting to IGES...", [&] {
    ok = step ? geo_->export_shapes_to_step(shapes, filename) : geo_->export_shapes_to_iges(shapes, filename);
  });
  return ok;
}

bool CoreCorvath::export_one(bool step, const std::string& shape_id, const std::string& filename) {
  ManagedShapePtr ms = find(shape_id);
  // An unknown id or an entry without geometry exports nothing and reports false.
  if (!ms || ms->shape.IsNull()) return false;
  services::Shapes shapes{ms->shape};
  bool ok = false;
  _operation(step ? "Exporting to STEP..." : "Exporting to IGES...", [&] {
    ok = step ? geo_->export_shapes_to_step(shapes, filename) : geo_->export_shapes_to_iges(shapes, filename);
  });
  return ok;
}

bool CoreCorvath::export_shapes_to_step(const std::string& f) { return export_all(true, f); }
bool CoreCorvath::export_shapes_to_iges(const std::string& f) { return export_all(false, f); }
bool CoreCorvath::export_shape_to_step(const std::string& id, const std::string& f) { return export_one(true, id, f); }
bool CoreCorvath::export_shape_to_iges(const std::string& id, const std::string& f) { return export_one(false, id, f); }

}  // namespace nimbal::managers
