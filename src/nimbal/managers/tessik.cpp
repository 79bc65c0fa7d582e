/*
 * Builds, edits, combines and re-plants the 2D elements of one sketch. Each element gets a typed
 * record and a kernel shape made by the sketch plane service. Creation fills the record, checks it
 * against the model's size box, builds the shape and registers both. Editing, moving and the
 * booleans all rebuild from records and then refold every union or subtraction above the change.
 * Every builder reads `built_plane_`, which only `move_to_plane` replaces. Work is computed first
 * and committed only once all of it has succeeded. Loading the library also installs a builder
 * that lets the geometry manager rebuild sketch elements through these same methods.
 */
#include "nimbal/managers/tessik.hpp"

#include <unordered_map>
#include <unordered_set>

#include "nimbal/errors.hpp"
#include "nimbal/kernel.hpp"
#include "nimbal/managers/registry.hpp"
#include "nimbal/models/size_box.hpp"

namespace nimbal::managers {

using namespace nimbal::models;
using registry::is_boolean;
using registry::as;
using registry::new_state;
using registry::single;

namespace {

// Each point is converted to a PolylinePoint by the vector's range constructor, so any P that
// converts to PolylinePoint can be passed.
template <class P>
std::vector<PolylinePoint> polyline_points(const std::vector<P>& points) {
  return std::vector<PolylinePoint>(points.begin(), points.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// The sketch plane service over a Fandor

std::vector<Point2> polyline_pairs(const std::vector<PolylinePoint>& points) {
  std::vector<Point2> pairs;
  pairs.reserve(points.size());
  // A point with u = 3 and no v becomes (3, 0).
  for (const auto& p : points) pairs.push_back({p.u.value_or(0.0), p.v.value_or(0.0)});
  return pairs;
}

// Once constructed, `fandor_` is never null, so the forwarding methods below dereference it
// without a check.
FandorService::FandorService(std::shared_ptr<services::Fandor> fandor)
    : fandor_(fandor ? std::move(fandor) : std::make_shared<services::Fandor>()) {}

TopoDS_Shape FandorService::create_rectangle_on_plane(const PlanePtr& plane, double u, double v, double width,
                                                      double height, bool filled) {
  // The plane is dereferenced, so a caller must pass a non-null PlanePtr.
  return fandor_->create_rectangle_on_plane(*plane, u, v, width, height, filled);
}
TopoDS_Shape FandorService::create_circle_on_plane(const PlanePtr& plane, double u, double v, double radius,
                                                   bool filled) {
  return fandor_->create_circle_on_plane(*plane, u, v, radius, filled);
}
TopoDS_Shape FandorService::create_line_on_plane(const PlanePtr& plane, const Point2& p1, const Point2& p2) {
  return fandor_->create_line_on_plane(*plane, p1, p2);
}
TopoDS_Shape FandorService::create_arc_on_plane(const PlanePtr& plane, const Point2& start, const Point2& mid,
                                                const Point2& end) {
  return fandor_->create_arc_on_plane(*plane, start, mid, end);
}
TopoDS_Shape FandorService::create_polyline_on_plane(const PlanePtr& plane, const std::vector<PolylinePoint>& points,
                                                     bool closed, bool filled) {
  return fandor_->create_polyline_on_plane(*plane, points, closed, filled);
}
TopoDS_Shape FandorService::fuse_shapes(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  // These three are called on the class, not through `fandor_`, so the Fandor instance held here
  // has no effect on booleans or merging.
  return services::Fandor::fuse_shapes(a, b);
}
TopoDS_Shape FandorService::cut_shapes(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  return services::Fandor::cut_shapes(a, b);
}
TopoDS_Shape FandorService::unify_same_domain(const TopoDS_Shape& shape) {
  return services::Fandor::unify_same_domain(shape);
}

// ---------------------------------------------------------------------------
// Frame

CoreTessik::CoreTessik(std::string plane_id, PlanePtr plane_props, std::shared_ptr<SketchPlaneService> fandor)
    // The components of a removed union or subtraction stay registered,
    // hidden, for its undo to find.
    : CoreManager({true, registry::HiddenEdit::Recorded, registry::RenameText::NewName, registry::Removal::EntryOnly,
                   "Clear all sketch shapes"}),
      plane_id_(std::move(plane_id)),
      plane_props_(plane_props ? std::move(plane_props) : std::make_shared<PlaneProperties>()),
      built_plane_(std::static_pointer_cast<PlaneProperties>(plane_props_->clone())),
      fandor_(fandor ? std::move(fandor) : std::make_shared<FandorService>()) {}

// ---------------------------------------------------------------------------
// Creation

namespace {
// An element outside the model's size box is refused before the kernel
// sees it, with the error the kernel raises for a rectangle of zero size.
void refuse_outside_size_box(const Quenby& record) {
  // Throwing here means nothing is built or registered for a refused record.
  if (std::optional<std::string> why = models::size_box_refusal(record)) throw kernel::KernelError(*why);
}
}  // namespace

NeverNull<ManagedShape> CoreTessik::_register_shape(ShapeType shape_type, const NullableShape& shape,
                                                    RecordPtr properties, const Color& color,
                                                    std::optional<std::string> name) {
  // The name before the id.
  std::string n = name ? std::move(*name) : _generate_shape_name(shape_type);
  // The undo label is "Create " followed by the shape type's enum value, and ownership of the
  // record moves into the registry entry.
  return register_new("Create " + std::string(enum_value(shape_type)), shape_type, std::move(n), shape, color,
                      std::move(properties));
}

// The record is filled completely before the size-box check, so the check sees the final values.
// The shape is built on `built_plane_`, not on the host's record, so edits the host makes to that
// record in place do not affect new elements.
ManagedShapePtr CoreTessik::create_rectangle(double u, double v, double width, double height, const Color& color,
                                             std::optional<std::string> name, bool filled) {
  auto rec = std::make_shared<RectangleProperties>();
  rec->width = width;
  rec->height = height;
  rec->plane_id = plane_id_;
  rec->local_u = u;
  rec->local_v = v;
  rec->filled = filled;
  refuse_outside_size_box(*rec);
  TopoDS_Shape shape = fandor_->create_rectangle_on_plane(built_plane_, u, v, width, height, filled);
  return _register_shape(ShapeType::RECTANGLE, shape, std::move(rec), color, std::move(name));
}

ManagedShapePtr CoreTessik::create_circle(double u, double v, double radius, const Color& color,
                                          std::optional<std::string> name, bool filled) {
  auto rec = std::make_shared<CircleProperties>();
  rec->radius = radius;
  rec->plane_id = plane_id_;
  rec->local_u = u;
  rec->local_v = v;
  rec->filled = filled;
  refuse_outside_size_box(*rec);
  TopoDS_Shape shape = fandor_->create_circle_on_plane(built_plane_, u, v, radius, filled);
  return _register_shape(ShapeType::CIRCLE, shape, std::move(rec), color, std::move(name));
}

ManagedShapePtr CoreTessik::create_line(const PlanePoint& p1, const PlanePoint& p2, const Color& color,
                                        std::optional<std::string> name) {
  auto rec = std::make_shared<LineProperties>();
  rec->plane_id = plane_id_;
  rec->p1 = p1;
  rec->p2 = p2;
  // Registered even without geometry: a later update can give it some.
  refuse_outside_size_box(*rec);
  // Unlike arc and polyline, no null check follows, so a null shape from the service is registered
  // as is.
  TopoDS_Shape shape = fandor_->create_line_on_plane(built_plane_, p1, p2);
  return _register_shape(ShapeType::LINE, shape, std::move(rec), color, std::move(name));
}

ManagedShapePtr CoreTessik::create_arc(const PlanePoint& start, const PlanePoint& mid, const PlanePoint& end,
                                       const Color& color,
                                       std::optional<std::string> name) {
  auto rec = std::make_shared<ArcProperties>();
  rec->plane_id = plane_id_;
  rec->start = start;
  rec->mid = mid;
  rec->end = end;
  refuse_outside_size_box(*rec);
  TopoDS_Shape shape = fandor_->create_arc_on_plane(built_plane_, start, mid, end);
  // An arc the service cannot build is not registered, and the caller receives nullptr.
  if (shape.IsNull()) return nullptr;
  return _register_shape(ShapeType::ARC, shape, std::move(rec), color, std::move(name));
}

ManagedShapePtr CoreTessik::create_sketch_polyline(const std::vector<PlanePoint>& points_uv, bool closed, bool filled,
                                                   const Color& color, std::optional<std::string> name) {
  auto rec = std::make_shared<SketchPolylineProperties>();
  rec->plane_id = plane_id_;
  // The record stores its own copy of the points, while the builder receives the converted list.
  rec->points_uv.assign(points_uv.begin(), points_uv.end());
  rec->closed = closed;
  rec->filled = filled;
  refuse_outside_size_box(*rec);
  TopoDS_Shape shape = fandor_->create_polyline_on_plane(built_plane_, polyline_points(points_uv), closed, filled);
  if (shape.IsNull()) return nullptr;
  return _register_shape(ShapeType::SKETCH_POLYLINE, shape, std::move(rec), color, std::move(name));
}

// ---------------------------------------------------------------------------
// Editing

TopoDS_Shape CoreTessik::_build_shape_from_properties(ShapeType t, const Quenby& p) {
  // Here a refused record gives a null shape instead of an exception, and callers treat a null
  // shape as failure: `update_shape` returns false, and `move_to_plane` fails if the element had a
  // shape before.
  if (models::size_box_refusal(p)) return {};
  switch (t) {
    case ShapeType::RECTANGLE:
      // `as` gives null when the record is of another type, so a record that does not match `t`
      // yields a null shape. Booleans fall to the default case, because they are refolded, not
      // built.
      if (auto* r = as<RectangleProperties>(p))
        return fandor_->create_rectangle_on_plane(built_plane_, r->local_u, r->local_v, r->width, r->height,
                                                  r->filled);
      return {};
    case ShapeType::CIRCLE:
      if (auto* r = as<CircleProperties>(p))
        return fandor_->create_circle_on_plane(built_plane_, r->local_u, r->local_v, r->radius, r->filled);
      return {};
    case ShapeType::LINE:
      if (auto* r = as<LineProperties>(p)) return fandor_->create_line_on_plane(built_plane_, r->p1, r->p2);
      return {};
    case ShapeType::ARC:
      if (auto* r = as<ArcProperties>(p)) return fandor_->create_arc_on_plane(built_plane_, r->start, r->mid, r->end);
      return {};
    case ShapeType::SKETCH_POLYLINE:
      if (auto* r = as<SketchPolylineProperties>(p))
        return fandor_->create_polyline_on_plane(built_plane_, polyline_points(r->points_uv), r->closed, r->filled);
      return {};
    default: return {};
  }
}

std::optional<TopoDS_Shape> CoreTessik::fold(bool fuse, const std::vector<ManagedShapePtr>& parts,
                                             const Quenby* rec) {
  // `parts` must be non-empty. The fold runs left to right: with parts A, B and C and `fuse`
  // false, the result is (A cut B) cut C.
  TopoDS_Shape result = parts[0]->shape;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const TopoDS_Shape& next = parts[i]->shape;
    result = fuse ? fandor_->fuse_shapes(result, next) : fandor_->cut_shapes(result, next);
    if (result.IsNull()) return std::nullopt;
  }
  // The kernel can report success with a shape its checker refuses; the
  // merge keeps only a valid result.
  const auto* b = rec ? as<BooleanProperties>(*rec) : nullptr;
  // Without the merge flag, a result that `valid_result` rejects is nullified, so both branches
  // end with a null shape for an invalid result.
  if (b && b->remove_internal_edges)
    result = registry::checked_merge(result, fandor_->unify_same_domain(result));
  else if (!registry::valid_result(result))
    result.Nullify();
  if (result.IsNull()) return std::nullopt;
  return result;
}

TopoDS_Shape CoreTessik::_recompute_boolean_from_components(const ManagedShape& ms,
                                                            const Nullable<const Quenby>& override_props) {
  if (ms.components.empty() || !is_boolean(ms.shape_type)) return ms.shape;
  // UNION fuses and every other boolean type cuts. `override_props` lets `update_shape` try a new
  // record before storing it. A failed fold becomes a null shape.
  return fold(ms.shape_type == ShapeType::UNION, ms.components, override_props ? override_props.get() : ms.properties.get())
      .value_or(TopoDS_Shape());
}

bool CoreTessik::update_shape(const std::string& shape_id, const RecordPtr& properties) {
  HookBatch batch(*this);
  ManagedShapePtr ms = find(shape_id);
  if (!ms || !properties) return false;
  // The snapshot is taken before anything changes. It collects the element and every holder, so
  // undo can restore the whole chain.
  auto before = single(shape_id, snapshot_of(*ms));
  const std::optional<std::string> parent_id = ms->parent_id;
  // An empty parent id names no parent.
  const bool has_parent = parent_id && !parent_id->empty();
  // The booleans that hold the element, its parent first, up to the top.
  std::vector<ManagedShapePtr> holders;
  if (has_parent) {
    ManagedShapePtr parent = find(*parent_id);
    // A parent id that no longer resolves is recorded with a null snapshot.
    before->set(*parent_id, parent ? snapshot_of(*parent) : nullptr);
    std::unordered_set<const ManagedShape*> seen{ms.get()};
    // `seen` starts with the element itself, so a parent chain that loops back ends the walk. For
    // a chain in which B's parent is A and A's parent is B again, the walk stops after B.
    for (ManagedShapePtr h = parent; h && seen.insert(h.get()).second;
         h = h->parent_id && !h->parent_id->empty() ? find(*h->parent_id) : nullptr) {
      holders.push_back(h);
      // The direct parent was already recorded above, possibly as null.
      if (h != parent) before->set(h->shape_id, snapshot_of(*h));
    }
  }
  TopoDS_Shape shape = is_boolean(ms->shape_type) && !ms->components.empty()
                           ? _recompute_boolean_from_components(*ms, properties.get())
                           : _build_shape_from_properties(ms->shape_type, *properties);
  // Nothing has been changed yet, so returning here leaves the registry untouched.
  if (shape.IsNull()) return false;

  // Each holder refolded in turn with the one below it as it will be; if
  // any gives no shape, nothing changes.
  auto below = std::make_shared<ManagedShape>(*ms);
  below->shape = shape;
  below->properties = properties;
  std::vector<TopoDS_Shape> refolded;
  for (const ManagedShapePtr& h : holders) {
    auto trial = std::make_shared<ManagedShape>(*h);
    // The holder's copy points at the updated child. Example: line L sits inside union U, which
    // sits inside subtraction S. U is refolded with the new L, then S is refolded with that new U.
    for (auto& c : trial->components)
      if (c && c->shape_id == below->shape_id) c = below;
    trial->shape = _recompute_boolean_from_components(*trial);
    if (trial->shape.IsNull()) return false;
    refolded.push_back(trial->shape);
    // The trial becomes the child whose replacement the next holder looks for.
    below = std::move(trial);
  }

  // The commit happens only after every holder refolded. `refolded[i]` lines up with `holders[i]`
  // because both were filled in the same loop.
  ms->shape = shape;
  set_record(*ms, properties);
  for (std::size_t i = 0; i < holders.size(); ++i) {
    holders[i]->shape = refolded[i];
    announce_updated(holders[i]->shape_id, holders[i]);
  }
  auto after = single(shape_id, snapshot_of(*ms));
  for (const ManagedShapePtr& h : holders) after->set(h->shape_id, snapshot_of(*h));
  // The undo step is labelled "Update " plus the element's name, and it spans the element and all
  // its holders.
  _push_undo("Update " + ms->name, before, after);
  announce_updated(shape_id, ms);
  return true;
}

bool CoreTessik::move_to_plane(const PlanePtr& plane_props) {
  // A null record is refused before any state is touched.
  if (!plane_props) throw WrongType("move_to_plane: plane_props must be a PlaneProperties");
  HookBatch batch(*this);
  // Compared with where the elements stand, not with the record the
  // manager holds: the host may have changed that one in place.
  const PlaneProperties& was = *built_plane_;
  const PlaneProperties& now = *plane_props;
  auto moved_plane = std::static_pointer_cast<PlaneProperties>(plane_props->clone());
  // Only the origin and the normal are compared, and exactly. A record that differs only in other
  // fields is adopted without rebuilding anything.
  if (was.origin_x == now.origin_x && was.origin_y == now.origin_y && was.origin_z == now.origin_z &&
      was.normal_x == now.normal_x && was.normal_y == now.normal_y && was.normal_z == now.normal_z) {
    plane_props_ = plane_props;  // nothing of the elements moves
    built_plane_ = std::move(moved_plane);
    return true;
  }

  // ---- compute: every record built on the new plane, inputs ahead of what
  // holds them, without recursion; nothing changes until all are built.
  const std::vector<std::string> ids = get_all_shape_ids();
  // Each original maps to a rebuilt copy. The originals stay untouched until the commit below.
  std::unordered_map<const ManagedShape*, ManagedShapePtr> moved;
  struct Frame {
    ManagedShapePtr ms;
    // `next` is the index of the next component of `ms` still to visit.
    std::size_t next = 0;
  };
  const PlanePtr old_plane = built_plane_;
  // `built_plane_` is restored on failure and on any exception, so a failed move leaves the old
  // plane in place.
  built_plane_ = moved_plane;  // the builders read it
  bool ok = true;
  try {
    for (const std::string& id : ids) {
      ManagedShapePtr root = find(id);
      // Ids already rebuilt as components of an earlier root are skipped.
      if (!root || moved.count(root.get())) continue;
      std::vector<Frame> stack{{root}};
      // `open` holds the records on the current descent path, and meeting one of them again means
      // a cycle.
      std::unordered_set<const ManagedShape*> open{root.get()};
      while (ok && !stack.empty()) {
        Frame& f = stack.back();
        const bool refold = is_boolean(f.ms->shape_type) && !f.ms->components.empty();
        if (refold && f.next < f.ms->components.size()) {
          const ManagedShapePtr& c = f.ms->components[f.next++];
          // Null components and components already rebuilt are skipped without a descent.
          if (!c || moved.count(c.get())) continue;
          // Setting `ok` to false ends the while loop, and the `break` below ends the outer loop.
          if (!open.insert(c.get()).second) ok = false;  // a record among its own inputs
          else stack.push_back({c});
          continue;
        }
        // Records are handled in post-order: every component of a boolean is already in `moved`
        // here, so `moved.at` finds each one.
        auto copy = std::make_shared<ManagedShape>(*f.ms);
        if (refold) {
          for (auto& c : copy->components)
            if (c) c = moved.at(c.get());
          copy->shape = _recompute_boolean_from_components(*copy);
        } else if (copy->properties && copy->shape_type != ShapeType::UNION &&
                   copy->shape_type != ShapeType::SUBTRACTION) {
          copy->shape = _build_shape_from_properties(copy->shape_type, *copy->properties);
        }
        // Only an element that had a shape fails the move. An element that was already null may
        // stay null.
        if (copy->shape.IsNull() && !f.ms->shape.IsNull()) ok = false;
        open.erase(f.ms.get());
        moved.emplace(f.ms.get(), std::move(copy));
        stack.pop_back();
      }
      if (!ok) break;
    }
  } catch (...) {
    built_plane_ = old_plane;
    throw;
  }
  if (!ok) {
    built_plane_ = old_plane;
    return false;
  }
  // The host's record is adopted only after every element has been rebuilt.
  plane_props_ = plane_props;

  // ---- change, then report
  for (const std::string& id : ids)
    if (ManagedShapePtr ms = find(id)) ms->shape = moved.at(ms.get())->shape;
  undo_redo_.clear();
  for (const std::string& id : ids)
    if (ManagedShapePtr ms = find(id); ms && (!ms->parent_id || ms->parent_id->empty())) announce_updated(id, ms);
  return true;
}

// ---------------------------------------------------------------------------
// Booleans and decomposition

std::optional<std::string> CoreTessik::combine(Boolean kind, const std::vector<std::string>& given_ids,
                                               std::shared_ptr<BooleanProperties> properties) {
  HookBatch batch(*this);
  const bool fuse = kind == Boolean::Union;
  // An absent start means the ids were refused, and nothing is folded or registered.
  std::optional<registry::CombinationStart> start = registry::start_combination(shapes_, fuse, given_ids);
  if (!start) return std::nullopt;
  const std::vector<ManagedShapePtr>& inputs = start->inputs;
  // An input without a shape aborts the combination before any kernel call.
  for (const auto& in : inputs)
    if (in->shape.IsNull()) return std::nullopt;

  // A default record lets `fold` read the BooleanProperties defaults.
  if (!properties) properties = std::make_shared<BooleanProperties>();
  const std::optional<TopoDS_Shape> result = fold(fuse, inputs, properties.get());
  if (!result) return std::nullopt;

  // The entry is created first and then registered together with its inputs and the snapshot taken
  // at the start, under the given undo label.
  ManagedShapePtr ms =
      registry::combination_entry(*this, shapes_, start->type, *result, start->color, std::move(properties));
  registry::register_combination(*this, shapes_, ms, inputs, start->before,
                                 fuse ? "Union sketch shapes" : "Subtract sketch shapes");
  return ms->shape_id;
}

std::optional<std::string> CoreTessik::union_shapes(const std::vector<std::string>& shape_ids,
                                                    Nullable<BooleanProperties> properties) {
  return combine(Boolean::Union, shape_ids, std::move(properties));
}

std::optional<std::string> CoreTessik::subtract_shapes(const std::vector<std::string>& shape_ids,
                                                       Nullable<BooleanProperties> properties) {
  return combine(Boolean::Subtraction, shape_ids, std::move(properties));
}

std::vector<std::string> CoreTessik::decompose_shape(const std::string& shape_id) {
  HookBatch batch(*this);
  ManagedShapePtr ms = find(shape_id);
  // Only a top-level union or subtraction with components can be decomposed. Anything else returns
  // an empty list with no change.
  if (!ms || !is_boolean(ms->shape_type) || ms->components.empty() || !ms->top_level()) return {};
  // The components as registered now. One removed while hidden is no longer
  // registered: it is neither given back nor entered into the undo maps,
  // which would otherwise bring it back on undo or redo.
  std::vector<ManagedShapePtr> components;
  for (const auto& c : ms->components)
    if (ManagedShapePtr reg = find(c->shape_id)) components.push_back(std::move(reg));
  auto before = single(shape_id, snapshot_of(*ms));
  for (const auto& c : components) before->set(c->shape_id, snapshot_of(*c));
  // A null snapshot for the boolean means redo removes it again.
  auto after = single(shape_id, nullptr);
  std::vector<std::string> promoted;
  for (const auto& c : components) {
    // Clearing the parent makes each component top-level, and the after snapshot records it that
    // way.
    c->parent_id.reset();
    after->set(c->shape_id, snapshot_of(*c));
    promoted.push_back(c->shape_id);
  }
  // Both snapshot maps and the promoted ids are passed, so the removal and its undo entry are
  // completed together.
  registry::finish_decomposition(*this, shapes_, shape_id, *ms, before, after, promoted);
  return promoted;
}

// ---------------------------------------------------------------------------
// What the geometry manager rebuilds of a sketch, built as here

namespace {

class SketchBuilder final : public SketchElementBuilder {
 public:
  // A throwaway manager on the given plane, with an empty plane id and the default Fandor service,
  // builds the element with exactly the code used above.
  TopoDS_Shape element(ShapeType t, const Quenby& record, const PlanePtr& plane) override {
    CoreTessik sketch("", plane);
    return sketch._build_shape_from_properties(t, record);
  }
  TopoDS_Shape combination(const ManagedShape& ms) override {
    // A default manager is enough, because a combination only folds the shapes its components
    // already hold.
    CoreTessik sketch;
    return sketch._recompute_boolean_from_components(ms);
  }
};

// Loading this library gives every geometry manager the builder.
[[maybe_unused]] const bool builder_installed = [] {
  set_sketch_element_builder(std::make_shared<SketchBuilder>());
  return true;
}();

}  // namespace

}  // namespace nimbal::managers
