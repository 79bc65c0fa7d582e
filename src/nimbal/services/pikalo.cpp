/*
 * Drives picking in a kernel interactive context: which sub-shape kind can be picked, which
 * objects stay out of picking, highlight colours, hover and click picks, and reading the selection
 * back as objects, sub-shapes or indices into a base shape. The chosen mode and enabled flag are
 * kept in mode_ and enabled_, while state_ holds the enabled flag, the kernel mode number and the
 * exclusion list, and is passed to selection::publish after each change. Most calls run inside
 * guarded with a logger prefix or a pikalo_errors entry. Most reach the context through ctx, which
 * raises a missing-attribute error when no context was given. set_enabled(true) replays set_mode
 * with the remembered mode, and set_mode ends by reapplying the highlight colours.
 */
#include "nimbal/services/pikalo.hpp"

#include <AIS_NListOfEntityOwner.hxx>
#include <AIS_SelectionScheme.hxx>
#include <Prs3d_Drawer.hxx>
#include <Prs3d_TypeOfHighlight.hxx>
#include <Quantity_Color.hxx>
#include <SelectMgr_EntityOwner.hxx>
#include <Standard_Failure.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <StdSelect_ViewerSelector3d.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <V3d_Viewer.hxx>

#include <algorithm>

#include "nimbal/errors.hpp"
#include "nimbal/kernel.hpp"
#include "nimbal/kernel_viewer.hpp"
#include "nimbal/log.hpp"

namespace nimbal::services {

namespace {

constexpr log::Logger lg(pikalo_errors::logger);

// The message copies a host-language attribute lookup on None, with member naming the context
// method that would have been called.
[[noreturn]] void no_attribute(const char* member) {
  throw nimbal::MissingMember(std::string("'NoneType' object has no attribute '") + member + "'");
}

// The kernel dereferences the view's window while detecting; without one (or
// with a view of another viewer) it would crash instead of failing.
const Handle(V3d_View)& detecting_view(const Handle(V3d_View)& v, const Handle(AIS_InteractiveContext)& context) {
  // The null check must come before Window(), which dereferences the handle.
  if (v.IsNull()) throw nimbal::WrongType("MoveTo needs a V3d_View, not None");
  if (v->Window().IsNull()) throw nimbal::InvalidValue("MoveTo: the view has no window");
  if (v->Viewer() != context->CurrentViewer())
    throw nimbal::InvalidValue("MoveTo: the view belongs to another viewer than the context's");
  return v;
}

// A host value as T, None being the null value that matches nothing.
template <class T>
T none_or(const HostValue<T>& v, const char* kind) {
  // None becomes a default-constructed T, a null handle or null shape. A value of another host
  // type raises WrongType naming the expected kind and the type it got.
  if (v.is_none()) return T();
  if (auto value = v.get()) return *value;
  throw nimbal::WrongType(std::string(kind) + " needed, not '" + v.type_name() + "'");
}

Handle(AIS_InteractiveObject) object(const ObjectValue& v) { return none_or(v, "an AIS_InteractiveObject"); }
TopoDS_Shape shape(const MaybeShape& v) { return none_or(v, "a kernel shape"); }

}  // namespace

// The numbers follow the kernel's shape selection modes: 0 whole object, 1 vertex, 2 edge, 4 face.
int kernel_mode(SelectionMode mode) {
  switch (mode) {
    case SelectionMode::VOLUME: return 0;
    case SelectionMode::SURFACE: return 4;
    case SelectionMode::EDGE: return 2;
    case SelectionMode::VERTEX: return 1;
  }
  // Reached only by a value outside the four enumerators, which falls back to whole-object
  // picking.
  return 0;
}


Pikalo::Pikalo(Handle(AIS_InteractiveContext) context) : context_(std::move(context)) {}

// member is used only in the error message when the context is null.
const Handle(AIS_InteractiveContext)& Pikalo::ctx(const char* member) const {
  if (context_.IsNull()) no_attribute(member);
  return context_;
}

// Both a null context and a null main selector raise the missing-attribute error before any owner
// is read.
AIS_NListOfEntityOwner Pikalo::active_owners() const {
  AIS_NListOfEntityOwner owners;
  const Handle(StdSelect_ViewerSelector3d)& selector = ctx("MainSelector")->MainSelector();
  if (selector.IsNull()) no_attribute("ActiveOwners");
  selector->ActiveOwners(owners);
  return owners;
}

// ---- modes, enabling, colours ----

void Pikalo::set_mode(std::optional<SelectionMode> mode) {
  // Because this assignment happens before the sweep, a later set_enabled(true) replays this value
  // even if the sweep failed.
  mode_ = mode;  // kept whatever the sweep below does
  guarded(lg, "Error setting selection mode: ", [&] {
    // Everything is deactivated first, also for a value that names no mode.
    ctx("Deactivate")->Deactivate();
    state_->enabled = enabled_;
    // The state is published before the missing-mode check, so it shows the deactivated context
    // with no mode.
    state_->mode = mode ? std::optional<int>(kernel_mode(*mode)) : std::nullopt;
    selection::publish(context_, state_);
    // A missing mode leaves everything deactivated and skips the colour setup below.
    if (!mode) throw nimbal::InvalidValue("not a selection mode");
    // While disabled, the mode is only recorded; activation waits for set_enabled(true).
    if (enabled_) {
      context_->Activate(*state_->mode, true);
      // Activate reached the excluded objects too.
      for (const auto& obj : state_->excluded) context_->Deactivate(obj);
    }
    configure_selection_colors();
  });
}

void Pikalo::set_enabled(bool enabled) {
  enabled_ = enabled;
  guarded(pikalo_errors::set_enabled, [&] {
    if (enabled) {
      // Enabling replays the whole sweep: deactivate, publish, activate the stored mode, then
      // deactivate the excluded objects again.
      set_mode(mode_);
    } else {
      ctx("Deactivate")->Deactivate();
      state_->enabled = false;
      selection::publish(context_, state_);
      // Disabling also drops the current selection; the clear runs through on_context_views.
      kernel::on_context_views(context_, [&] { context_->ClearSelected(true); });
    }
  });
}

// Hover highlights become cyan and selections red, in both the global and local variants. A
// highlight type whose style is null is skipped.
void Pikalo::configure_selection_colors() {
  guarded(lg, "Error configuring selection colors: ", [&] {
    const Quantity_Color red(Quantity_NOC_RED);
    const Quantity_Color cyan(Quantity_NOC_CYAN1);
    const std::pair<Prs3d_TypeOfHighlight, const Quantity_Color*> rows[] = {
        {Prs3d_TypeOfHighlight_Dynamic, &cyan},
        {Prs3d_TypeOfHighlight_Selected, &red},
        {Prs3d_TypeOfHighlight_LocalDynamic, &cyan},
        {Prs3d_TypeOfHighlight_LocalSelected, &red},
    };
    const auto& c = ctx("HighlightStyle");
    for (const auto& [type, color] : rows) {
      const Handle(Prs3d_Drawer)& style = c->HighlightStyle(type);
      if (!style.IsNull()) style->SetColor(*color);
    }
    c->SetToHilightSelected(true);
  });
}

// ---- exclusion, priorities, clearing ----

void Pikalo::exclude_from_selection(const Handle(AIS_InteractiveObject)& obj) {
  // A None in the list would fail every later sweep right after its Activate.
  if (obj.IsNull()) throw nimbal::WrongType("exclude_from_selection needs an interactive object, not None");
  // No duplicate check is made, so the same object can be listed twice; remove_excluded takes out
  // one entry per call.
  state_->excluded.push_back(obj);
  const auto& c = ctx("Deactivate");
  selection::publish(c, state_);
  c->Deactivate(obj);
}

void Pikalo::remove_excluded(const ObjectValue& value) {
  // None, or any value that is not an interactive object, becomes a null handle, which is never
  // found because exclude_from_selection refuses None.
  const Handle(AIS_InteractiveObject) obj = value.get().value_or(Handle(AIS_InteractiveObject)());
  auto& excluded = state_->excluded;
  auto it = std::find(excluded.begin(), excluded.end(), obj);
  // The object is not reactivated here; the next set_mode sweep activates it again.
  if (it != excluded.end()) excluded.erase(it);
}

void Pikalo::set_shape_selection_priority(const ObjectValue& obj, int priority) {
  guarded(pikalo_errors::set_shape_selection_priority, [&] {
    // Owners are fetched before obj is converted, so a missing context is reported before a
    // wrong-typed obj.
    const AIS_NListOfEntityOwner owners = active_owners();
    const Handle(AIS_InteractiveObject) target = object(obj);
    // Only owners of the target object get the priority; owners of other objects keep theirs.
    for (const auto& owner : owners)
      if (!owner.IsNull() && owner->IsSameSelectable(target)) owner->SetPriority(priority);
  });
}

void Pikalo::clear() {
  guarded(lg, "Error clearing selection: ", [&] {
    const auto& c = ctx("ClearSelected");
    kernel::on_context_views(c, [&] { c->ClearSelected(true); });
  });
}

// ---- hover, pick, reading the selection ----

void Pikalo::move_to(Pixel x, Pixel y, const Handle(V3d_View)& view, bool update) {
  guarded(pikalo_errors::move_to, [&] {
    const auto& c = ctx("MoveTo");
    const auto& v = detecting_view(view, c);
    // The hover redraws every view of the viewer; a view that is gone is refused first.
    kernel::on_context_views(c, [&] { c->MoveTo(x, y, v, update); });
  });
}

void Pikalo::select(Pixel x, Pixel y, const Handle(V3d_View)& view, bool replace) {
  guarded(pikalo_errors::select, [&] {
    const auto& c = ctx("MoveTo");
    const auto& v = detecting_view(view, c);
    kernel::on_context_views(c, [&] {
      c->MoveTo(x, y, v, true);
      // Replace, or toggle the detected entity; either way the viewer redraws.
      c->SelectDetected(replace ? AIS_SelectionScheme_Replace : AIS_SelectionScheme_XOR);
      c->UpdateCurrentViewer();
    });
  });
}

std::optional<std::string> Pikalo::get_hovered_shape_id(const ShapeIdLookup& lumbra) {
  std::optional<std::string> result;
  guarded(lg, "Error getting hovered shape id: ", [&] {
    const auto& c = ctx("HasDetected");
    if (!c->HasDetected()) return;
    Handle(AIS_InteractiveObject) obj = c->DetectedInteractive();
    if (obj.IsNull()) return;
    // The lookup maps the detected object to an id. A None answer gives nullopt, and any other
    // non-string answer raises inside guarded.
    const HostValue<std::string> answer = lumbra(obj);
    if (answer.is_none()) return;
    result = answer.get();
    if (!result)
      throw nimbal::WrongType("get_shape_id_for_ais_shape returned '" + answer.type_name() + "', not a str or None");
  });
  return result;
}

std::vector<Handle(AIS_InteractiveObject)> Pikalo::get_selected_shapes() {
  std::vector<Handle(AIS_InteractiveObject)> out;
  guarded(lg, "Error getting selected shapes: ", [&] {
    const auto& c = ctx("InitSelected");
    for (c->InitSelected(); c->MoreSelected(); c->NextSelected()) out.push_back(c->SelectedInteractive());
  });
  return out;
}

// ---- sub-shapes by index ----

void Pikalo::select_edges_by_index(const ObjectValue& ais_shape, const MaybeShape& base_shape,
                                   const std::set<long long>& indices) {
  select_by_index(TopAbs_EDGE, "Error pre-selecting edges: ", ais_shape, base_shape, indices);
}

void Pikalo::select_vertices_by_index(const ObjectValue& ais_shape, const MaybeShape& base_shape,
                                      const std::set<long long>& indices) {
  select_by_index(TopAbs_VERTEX, "Error pre-selecting vertices: ", ais_shape, base_shape, indices);
}

void Pikalo::select_by_index(TopAbs_ShapeEnum kind, const char* message, const ObjectValue& ais_shape,
                             const MaybeShape& base_shape, const std::set<long long>& indices) {
  // Indices are 0-based positions among the distinct sub-shapes of kind, in the order MapShapes
  // finds them.
  if (indices.empty()) return;
  // Unguarded: a base shape the kernel cannot explore is the caller's error.
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape(base_shape), kind, map);
  std::vector<TopoDS_Shape> targets;
  // The kernel map is 1-based, hence i - 1. Example: indices {0, 2} take map keys 1 and 3; indices
  // beyond Extent() are ignored.
  for (int i = 1; i <= map.Extent(); ++i)
    if (indices.count(i - 1)) targets.push_back(map.FindKey(i));
  if (targets.empty()) return;

  guarded(lg, message, [&] {
    const AIS_NListOfEntityOwner owners = active_owners();
    const auto& c = context_;  // not null: the owners came from it
    const Handle(AIS_InteractiveObject) target_obj = object(ais_shape);
    for (const auto& owner : owners) {
      Handle(StdSelect_BRepOwner) brep = Handle(StdSelect_BRepOwner)::DownCast(owner);
      if (brep.IsNull() || !brep->HasShape() || !brep->IsSameSelectable(target_obj)) continue;
      const TopoDS_Shape& sub = brep->Shape();
      for (const auto& t : targets) {
        if (sub.IsSame(t)) {
          // AddOrRemoveSelected toggles, so a sub-shape that is already selected becomes
          // deselected. Passing false defers the redraw to the single update after the loop.
          c->AddOrRemoveSelected(owner, false);
          break;
        }
      }
    }
    kernel::on_context_views(c, [&] { c->UpdateCurrentViewer(); });
  });
}

std::vector<TopoDS_Shape> Pikalo::get_selected_subshapes() {
  std::vector<TopoDS_Shape> out;
  guarded(lg, "Error getting selected subshapes: ", [&] {
    const auto& c = ctx("InitSelected");
    for (c->InitSelected(); c->MoreSelected(); c->NextSelected()) {
      TopoDS_Shape s = c->SelectedShape();
      if (!s.IsNull()) out.push_back(s);
    }
  });
  return out;
}

std::vector<int> Pikalo::get_selected_edge_indices(const MaybeShape& base_shape) {
  return selected_indices(TopAbs_EDGE, base_shape);
}

std::vector<int> Pikalo::get_selected_vertex_indices(const MaybeShape& base_shape) {
  return selected_indices(TopAbs_VERTEX, base_shape);
}

std::vector<int> Pikalo::selected_indices(TopAbs_ShapeEnum kind, const MaybeShape& base_shape) {
  std::vector<TopoDS_Shape> selected = get_selected_subshapes();  // an override's answer counts
  std::vector<int> out;
  if (selected.empty()) return out;
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape(base_shape), kind, map);
  for (const auto& s : selected) {
    // FindIndex returns 0 for a shape that is not in the map, so sub-shapes of other shapes or
    // kinds are dropped. Example: map positions 3 and 1 become [0, 2] after the sort.
    int pos = map.FindIndex(s);
    if (pos > 0) out.push_back(pos - 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace nimbal::services
