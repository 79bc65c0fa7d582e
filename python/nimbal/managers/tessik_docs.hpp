// Docstrings of the tessik module's Python face.
#pragma once

namespace nimbal::py::tessik::doc {

// Set as m.doc() in tessik.cpp. The names it lists must match the attributes the module body
// re-exports from corvath, enums, quenby, fandor and hathel.
constexpr const char* module = R"(The sketch manager: registry, creation, editing, booleans, undo and hooks of sketch elements.

DEFAULT_SKETCH_COLOR: (0.45, 0.56, 0.7), the default colour of new elements.
The module also holds the names a host imports with it: ManagedShape,
ShapeType, the sketch property records, Fandor, Hathel, _UndoCommand and
_ShapeSnapshot.)";
// Docstring of the CoreTessik class. The rule that a non-text id is treated as unregistered is
// carried out by by_id and by_ids in manager_bind.hpp, which return R{}: None, False or an empty
// list.
constexpr const char* cls = R"(The headless sketch manager of one sketch on one reference plane.

Holds the registry of the sketch's 2D elements (rectangles, circles, lines,
arcs, polylines and their unions and subtractions), builds them through a
sketch plane service, and records every change on its own undo stacks. A
host subclass overrides the ``_notify_*`` hooks to follow each change; they
do nothing here. Nothing is logged and there is no failure hook: operations
that fail return None, False or an empty list.

An operation that looks an element up by id takes any value as the id: one
that names no registered element (None, an int, any other object) is an id
that is not registered, answered as the operation's docstring says. A value
that cannot be a dict key (a list) raises TypeError.

An operation (an undo and a redo included) calls its hooks once it has
changed the registry and both undo stacks completely, in the order its
docstring gives: each hook sees the model as the operation leaves it. A
hook that raises does not stop the others; the first exception then
reaches the caller, and the operation stays done and undoable.

_notify_shape_created and _notify_shape_removed name an element that
appears at, or leaves, the top level (a hidden id given to a union or
subtraction stays where it is and is not named). _notify_shape_updated
may name a hidden component, with ms.parent_id set: one recoloured,
renamed or edited, and the unions and subtractions above an edited one.
From then on every change to that component while it is hidden is
announced the same way, an undo's and a redo's included (also after it
was shown at the top level and hidden again), and _notify_shape_removed
names it when it leaves the registry. An undo or redo of a hidden
component's recolour or rename names it in any case.

Each hook is true when it is called: ms is the element as registered
then, and _notify_undo_redo_changed gives the stacks as they stand. A
hook may call the manager: that operation calls its own hooks, inside it.

A sketch manager belongs to one thread at a time, as a CoreCorvath does: it
may pass from thread to thread once the last call on it has returned, its
hooks run on the thread that made the call, and two threads calling it at
once is not supported (nothing in it is locked).)";

// Attached by cooperative_init, not by the C++ __init__ def. The defaults it describes, plane_id
// "" and plane_props and fandor None, are the pyb::arg defaults there.
constexpr const char* init = R"(Creates an empty sketch on one reference plane.

Extra keywords go first to the initialiser that follows this class in the
instance's class order (a host's UI base class); without one, ``object``
refuses them. No hook is called.

Args:
    plane_id: Shape id of the reference plane, written into every element's
        record.
    plane_props: The plane's PlaneProperties, kept as this very object;
        None gives a default plane (origin (0, 0, 0), normal (0, 0, 1)).
        The elements are built on a copy of its values (_built_plane).
    fandor: The sketch plane service that builds and combines the elements;
        None gives a new Fandor. Any other object is called by method name.
    **kwargs: Passed on to the next initialiser in the class order.

Raises:
    TypeError: plane_props is not a PlaneProperties, plane_id not a str, or
        an extra keyword is left that no initialiser takes.)";

// Bound to CoreTessik::plane_id, the same getter as _plane_id.
constexpr const char* plane_id = "Shape id of the reference plane carrying the sketch (read-only).";
// Bound to CoreTessik::plane_props, the same getter as _plane_props.
constexpr const char* plane_props =
    "The sketch plane's PlaneProperties, the very object given to the constructor or to move_to_plane (read-only).";
// Both names are bound to the same member, so this "Same as" text holds.
constexpr const char* _plane_id = "Same as plane_id.";
// Same getter as plane_props.
constexpr const char* _plane_props = "Same as plane_props.";
// Bound to CoreTessik::built_plane. It stays a separate copy from plane_props, which is why
// editing plane_props in place moves nothing until move_to_plane.
constexpr const char* _built_plane = R"(A copy of the plane's values the elements stand on (read-only).

Taken from plane_props when it is given to the constructor or to
move_to_plane. Every element is built on these values: a change made to
plane_props in place moves nothing until move_to_plane is called with it.
CoreCorvath.commit_sketch reads it to know where the elements stand.)";
// Served by registry_view. "Live" means the ShapeRegistry wrapper reads the manager's Registry on
// each call, so registrations made later show in a view taken earlier.
constexpr const char* _shapes = R"(The registry: a live read-only mapping of shape id to ManagedShape.

Holds every element in registration order, hidden components of unions and
subtractions included.)";
// Returns PyCoreTessik::fandor_obj: the object given to the constructor, or the Fandor that
// service_or_new made when it was None.
constexpr const char* _fandor = "The sketch plane service as given to the constructor (or the Fandor made for it).";
// Served by live<hathel_name> with reference_internal, which ties the returned Hathel to the
// manager object. Under the stated cap, the 51st command pushed drops the oldest one.
constexpr const char* _undo_redo = R"(The sketch's Hathel undo and redo stacks (at most 50 commands).

Its callbacks are this manager's _apply_state, _notify_undo_redo_changed
and _on_redo_clears_all, so a subclass's overrides are the ones called.)";

// Each hook text is bound by def_hooks, which calls the CoreManager base hook non-virtually. That
// is why every hook "does nothing here" unless a host subclass overrides it.
constexpr const char* notify_shape_created = R"(Hook: a top-level element appeared; does nothing here.

Called after a creation, for the result of a union or subtraction, for each
component a decomposition gives back, and when undo or redo brings a
top-level element back or makes a hidden one top-level.

Args:
    shape_id: The element's id.
    ms: Its registered ManagedShape.)";
// Shared by every path that reports an update. A reader can tell a hidden component's call apart
// because ms.parent_id is set.
constexpr const char* notify_shape_updated = R"(Hook: an element's shape, colour or name changed; does nothing here.

Called after update_shape (for the element and for each refolded holder),
update_shape_color and rename_shape, and when undo or redo overwrites a
record that is top-level before and after, or changes a hidden component
the host was told of. ms.parent_id is set for a hidden component.

Args:
    shape_id: The element's id.
    ms: Its registered ManagedShape.)";
// Takes only shape_id, unlike the created and updated hooks, because the record may already be
// gone from the registry.
constexpr const char* notify_shape_removed = R"(Hook: an element left the top level; does nothing here.

Called after remove_shape, for each input of a union or subtraction
(each one that became a hidden component; not for a hidden id given), for a
decomposed element, when undo or redo removes a top-level record or hides
one, and for a hidden component the host was told of (by
_notify_shape_updated) that left the registry.

Args:
    shape_id: The element's id.)";
// Fired once for the whole clear, never as one removal per element.
constexpr const char* notify_all_cleared =
    "Hook: the registry was emptied by clear_all or by the redo of one; does nothing here.";
// Bound with two positional bool arguments, can_undo and can_redo, in that order.
constexpr const char* notify_undo_redo_changed = R"(Hook: undo availability after a push, undo or redo; does nothing here.

Args:
    can_undo: Whether an undo is possible now (as the stacks stand when
        the hook is called).
    can_redo: Whether a redo is possible now.)";

// Bound through def_id_drawing. Following the stated format, an id is the type value, "_" and
// eight hex digits, so the example "rectangle_1f0c9a2e" has 9 + 1 + 8 = 18 characters.
constexpr const char* new_shape_id = R"(Draws a new shape id for an element of the type.

Overridable. The manager draws again while the id is already registered.

Args:
    shape_type: The element's ShapeType.

Returns:
    The type's value, "_" and eight lower-case hexadecimal digits drawn at
    random, e.g. "rectangle_1f0c9a2e".)";
// A worked case of the rule: with "Rectangle_1", "Rectangle_3" and "Rectangle_x" registered, the
// highest integer in use is 3, so the answer is "Rectangle_4". "Rectangle_x" does not count.
constexpr const char* generate_shape_name = R"(The next free display name for the type.

Overridable. The prefix is the type's value capitalised plus "_"; every
registered name (hidden components included) that is the prefix followed by
an integer counts, whatever the element's type.

Args:
    shape_type: The element's ShapeType.

Returns:
    The prefix and one more than the highest number in use, e.g.
    "Rectangle_3"; "Rectangle_1" when none is in use.)";
// get_shape is bound through by_id, so None, an int or any other non-text id gives the None answer
// described here.
constexpr const char* get_shape = R"(The registered element with the id, top-level or hidden.

Args:
    shape_id: The element's id.

Returns:
    Its ManagedShape, or None when the id is not registered.)";
// Registry order is registration order, and a record restored in place keeps its position, as
// _restore_from_snapshot's text says.
constexpr const char* get_all_shape_ids = R"(Every registered id, hidden components included, in registry order.

Returns:
    A new list of ids; skip records whose parent_id is set to keep the
    top-level elements only.)";

// Read-only property bound by def_undo_facade to CoreManager::can_undo.
constexpr const char* can_undo = "Whether a command can be undone (read-only).";
// Read-only property bound to CoreManager::can_redo.
constexpr const char* can_redo = "Whether a command can be redone (read-only).";
// An example of the order it promises: undoing "Union sketch shapes" first removes the union and
// then re-announces each input as created, because the before state holds them as top-level.
constexpr const char* undo = R"(Undoes the newest command; nothing when there is none.

Applies the command's before state through _apply_state, then moves it to
the redo stack.

The state application calls _notify_shape_removed, _notify_shape_created
or _notify_shape_updated for each top-level element it touches, and
_notify_shape_updated for each hidden component it changes that the host
was told of; then _notify_undo_redo_changed follows. The hooks are called
once the state is applied and the command has moved.

Hooks, in order, for the undo of a union: _notify_shape_removed (the
union), _notify_shape_created (each input), _notify_undo_redo_changed.)";
// The mirror of undo. A command pushed with redo_clears_all=True is redone through
// _on_redo_clears_all instead of by applying its after state.
constexpr const char* redo = R"(Redoes the newest undone command; nothing when there is none.

Applies the command's after state through _apply_state (a clear-all command
calls _on_redo_clears_all instead), then moves it back to the undo stack.

Hooks, in order, for the redo of a union: _notify_shape_removed (each
input), _notify_shape_created (the union), _notify_undo_redo_changed.

Hooks, in order, for the redo of a clear-all: _notify_all_cleared,
_notify_undo_redo_changed.)";
// Fires only _notify_all_cleared, so a host following per-element hooks must treat that one call
// as removing everything.
constexpr const char* on_redo_clears_all = R"(Empties the registry for the redo of clear_all.

Overridable; the undo stacks call it. Hidden components go as well.

No _notify_shape_removed is called per element.

Hooks, in order: _notify_all_cleared.)";
// Bound by def_push_undo with kw_only. A call such as _push_undo("x", {}, {}, True) is refused by
// pybind, and redo_clears_all must be given by keyword.
constexpr const char* push_undo = R"(Records one command on the undo stack and empties the redo stack.

Beyond 50 commands the oldest is dropped.

Args:
    description: Text shown to the user.
    before: State (shape id -> _ShapeSnapshot, or None where the shape must
        not exist) that undo applies; a State is kept as it is, any other
        mapping copied into a new State.
    after: State that redo applies.
    redo_clears_all: Keyword only; redo empties the registry instead of
        applying after.

Raises:
    TypeError: before or after is not such a mapping.

Hooks, in order: _notify_undo_redo_changed.)";
// A worked case of the three passes: for a state {a: None, b: hidden snapshot, c: top-level
// snapshot}, a is removed first, then b is restored, then c. b therefore exists before c's
// components are looked up.
constexpr const char* apply_state = R"(Makes the registry agree with a state; undo and redo call it.

Overridable. Three passes in the state's order: ids mapped to None leave
the registry, then hidden entries are restored, then top-level ones, each
through _restore_from_snapshot.

Args:
    state: Mapping of shape id to _ShapeSnapshot or None.

Raises:
    TypeError: state is not such a mapping.

It calls _notify_shape_removed for each top-level record removed, then the
hooks of _restore_from_snapshot, once every pass is done.)";
// Because an existing record is updated in place, a ManagedShape a host already holds stays valid
// and shows the restored values.
constexpr const char* restore_from_snapshot = R"(Creates or overwrites the record of one id from a snapshot.

A new record goes to the end of the registry; an existing one is updated
in place, so it stays the same object. Its components are the registered
records named by the snapshot's component ids.

Args:
    shape_id: The id to restore.
    snapshot: The _ShapeSnapshot to restore from.

Raises:
    TypeError: snapshot is not a _ShapeSnapshot.

It calls one hook: _notify_shape_created when the record is new and
top-level or becomes top-level; _notify_shape_removed when it becomes
hidden; _notify_shape_updated when it stays top-level, or stays hidden and
changes while the host was told of it (by _notify_shape_updated); none
otherwise while it stays hidden.)";

// The binding's defaults are width 60.0, height 40.0, filled True and DEFAULT_SKETCH_COLOR, with
// the name generated when None.
constexpr const char* create_rectangle = R"(Creates a rectangle element on the sketch plane.

Args:
    u: Plane-local u of the bottom-left corner.
    v: Plane-local v of the bottom-left corner.
    width: Extent along the plane's u axis.
    height: Extent along the plane's v axis.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one ("Rectangle_N").
    filled: A face when true, else the closed outline wire.

Returns:
    The new registered ManagedShape (undo command "Create rectangle").

Raises:
    TypeError: color is not three numbers, or name is not a str or None.
    ValueError: a coordinate or size is not finite.
    nimbal.kernel.KernelError: the kernel could not build it, or a size or
        place lies outside the model's size box; nothing is registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// The binding defaults radius to 30.0 and filled to True. A radius of 0 is the docstring's example
// of a kernel refusal.
constexpr const char* create_circle = R"(Creates a circle element on the sketch plane.

Args:
    u: Plane-local u of the centre.
    v: Plane-local v of the centre.
    radius: The radius.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one ("Circle_N").
    filled: A disk when true, else the circle's wire.

Returns:
    The new registered ManagedShape (undo command "Create circle").

Raises:
    TypeError: color is not three numbers, or name is not a str or None.
    ValueError: a coordinate or the radius is not finite.
    nimbal.kernel.KernelError: the kernel could not build it (e.g. radius
        0), or the radius or centre lies outside the model's size box;
        nothing is registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// Unlike arcs and polylines, a degenerate line is still registered, with shape None. A caller
// cannot use a None return to detect failure here.
constexpr const char* create_line = R"(Creates a straight line element from p1 to p2.

The element is registered even when the points coincide (within 1e-9) or
the kernel fails: its shape is then None, until an update gives it one.

Args:
    p1: Plane-local (u, v) start point.
    p2: Plane-local (u, v) end point.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one ("Line_N").

Returns:
    The new registered ManagedShape (undo command "Create line"); never
    None.

Raises:
    TypeError: a point is not a (u, v) pair of numbers, color not three
        numbers, or name not a str or None.
    nimbal.kernel.KernelError: a point lies outside the model's size box;
        nothing is registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// start, mid and end each pass the PlanePoint conversion before the core runs. Three collinear
// points return None.
constexpr const char* create_arc = R"(Creates a circular arc element from start through mid to end.

Args:
    start: Plane-local (u, v) start point.
    mid: A plane-local point the arc passes through.
    end: Plane-local (u, v) end point.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one ("Arc_N").

Returns:
    The new registered ManagedShape (undo command "Create arc"), or None
    when no arc passes through the points (e.g. collinear ones); then
    nothing is registered and no hook is called.

Raises:
    TypeError: a point is not a (u, v) pair of numbers, color not three
        numbers, or name not a str or None.
    nimbal.kernel.KernelError: a point lies outside the model's size box;
        nothing is registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// Worked cases: [(0, 0), (0, 0), (1, 0)] collapses to two distinct points and is created, while
// [(0, 0), (0, 0)] leaves one point and returns None.
constexpr const char* create_sketch_polyline = R"(Creates a polyline element through plane-local points.

Consecutive repeated points (within 1e-9) collapse into one.

Args:
    points_uv: Sequence of plane-local (u, v) points; the record keeps its
        own list of them.
    closed: Adds an edge from the last point back to the first.
    filled: With closed, a face bounded by the polyline.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one ("Sketch_polyline_N").

Returns:
    The new registered ManagedShape (undo command "Create sketch_polyline"),
    or None when fewer than two distinct points remain or the wire cannot
    be made; then nothing is registered and no hook is called.

Raises:
    TypeError: points_uv is not a sequence of (u, v) pairs of numbers,
        color not three numbers, or name not a str or None.
    nimbal.kernel.KernelError: a point lies outside the model's size box;
        nothing is registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// Because the name is made before the id, a name generated here is fixed before _new_shape_id
// draws.
constexpr const char* register_shape = R"(Names, identifies, stores and records a new top-level element.

The common last step of the creation operations. The name is made before
the id; a given name is used as it is, an empty one included.

Args:
    shape_type: The element's ShapeType.
    shape: Its kernel shape, or None.
    properties: Its property record, owned by the element from now on.
    color: (r, g, b), each from 0 to 1.
    name: Display name; None generates one.

Returns:
    The new registered ManagedShape (undo command "Create " + the type's
    value).

Raises:
    TypeError: shape is not a kernel shape or None, properties is not a
        property record, or name is not a str or None.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";

// The short path is taken when the new record's origin and normal equal those the elements stand
// on, compared against _built_plane. It changes only plane_props and keeps the history.
constexpr const char* move_to_plane = R"(Stands the sketch on its plane where the plane stands now.

A sketch manager keeps the plane record it was made with; when the plane
moves (the geometry manager's _notify_shape_updated for the plane, whose
ManagedShape holds the new record), the host passes the new record here.
Every element is built again from its record on it, every union or
subtraction refolded from its moved inputs, plane_props becomes that very
record and _built_plane a copy of its values. Nothing changes until every
element is built. The record is compared with where the elements stand
(_built_plane), not with plane_props: a host that shares the plane's record
with the geometry manager, edits it in place and hands it back there
passes that same record here, and the elements move.

Hooks, in order: _notify_undo_redo_changed (False, False: the history is
cleared), _notify_shape_updated (each top-level element, in registry order).

A record with the origin and normal the elements stand on already is only
taken as plane_props: nothing is rebuilt and the history is kept.

Hooks, in order, when the record has the origin and normal the elements
stand on already: none.

Args:
    plane_props: The plane's PlaneProperties where it stands now.

Returns:
    True when the elements stand on the new plane. The undo history is
    cleared: its snapshots hold the elements where they stood. False, with
    no change and no hook, when an element that had a shape gets none there.

Raises:
    TypeError: plane_props is not a PlaneProperties.)";
// For a component hidden two levels deep, the holders are refolded and announced inner first, then
// outer, and only after that are the undo hook and the component's own update hook called.
constexpr const char* update_shape = R"(Rebuilds an element from a new property record.

A union or subtraction with components is refolded from their current
shapes, the record deciding the merge step; any other element is rebuilt
by its own type from the record. The element then holds that very record.
If the element is a hidden component, every union or subtraction that holds
it is refolded as well, up to the top-level one, innermost first; if one of
them fails to refold, nothing changes and False is returned.

Args:
    shape_id: The element's id.
    properties: The new property record.

Returns:
    True when rebuilt (undo command "Update " + the element's name, holding
    the element and every refolded holder); False, with no change, when the
    id is not registered or the rebuild or a refold yields no shape (e.g. a
    record of another kind, or one outside the model's size box).

Raises:
    TypeError: properties is not a property record.
    ValueError, nimbal.kernel.KernelError: a rectangle or circle the kernel
        cannot build; nothing has changed.

Hooks, in order, for a top-level element: _notify_undo_redo_changed,
_notify_shape_updated.

Hooks, in order, for a hidden component: _notify_shape_updated (each
refolded holder, innermost first), _notify_undo_redo_changed,
_notify_shape_updated (the component).)";
// Bound directly, with no id lookup. Passing a CIRCLE type with a rectangle's record returns None
// rather than raising.
constexpr const char* build_shape_from_properties = R"(Builds the kernel shape of an element type from a property record.

Dispatches to the sketch plane service's builder on this sketch's plane;
the record's plane_id is not read.

Args:
    shape_type: RECTANGLE, CIRCLE, LINE, ARC or SKETCH_POLYLINE.
    properties: The record of that type's class.

Returns:
    The shape, or None when the builder yields none or the type and the
    record's class do not match.

Raises:
    TypeError: properties is not a property record.
    ValueError, nimbal.kernel.KernelError: a rectangle or circle the kernel
        cannot build.)";
// A worked case: a subtraction with components [A, B, C] folds to (A − B) − C, while a union of
// the same components fuses A, B and C in that order.
constexpr const char* recompute_boolean_from_components = R"(Refolds a union or subtraction from its components' current shapes.

Fuses (union) or cuts (subtraction, the first minus each later one) in
component order, then merges coplanar faces and collinear edges when the
deciding record is a BooleanProperties with remove_internal_edges true.
The element itself is not changed.

Args:
    ms: The ManagedShape to refold.
    override_props: Record that decides the merge step instead of
        ms.properties; None uses ms.properties.

Returns:
    The new shape; ms.shape unchanged when ms has no components or is not
    a boolean; None when a fold step fails.

Raises:
    TypeError: ms is not a ManagedShape, or override_props is not a
        property record or None.)";
// Records a command even when the colour does not change, unlike rename_shape, which records
// nothing for the same name.
constexpr const char* update_shape_color = R"(Gives an element a new colour.

Args:
    shape_id: The element's id.
    color: (r, g, b), each from 0 to 1.

Returns:
    True (undo command "Change color of " + name, also when the colour is
    the same); False when the id is not registered.

Raises:
    TypeError: color is not three numbers.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_updated.)";
// A worked case: "  Box  " is stored as "Box", while "   " strips to empty and returns False.
constexpr const char* rename_shape = R"(Renames an element; the name is stripped of surrounding white space.

White space is what str.strip() strips (Unicode white space included).

Names need not be unique.

Args:
    shape_id: The element's id.
    new_name: The new display name.

Returns:
    True when renamed (undo command "Rename to " + the stripped name) or
    when the name is already that; False when the stripped name is empty or
    the id is not registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_updated.

Hooks, in order, when the name was already that: none.)";
// The hidden components kept here are what let the undo of a union's removal restore it with its
// inputs.
constexpr const char* remove_shape = R"(Removes one element from the registry.

Only that entry goes: the components of a removed union or subtraction
stay registered, hidden, so that undo brings the element back whole.

Args:
    shape_id: The element's id.

Returns:
    True (undo command "Remove " + name); False when the id is not
    registered.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_removed.)";
// Records a command even on an empty registry, so undo is available right after clearing an empty
// sketch.
constexpr const char* clear_all = R"(Empties the sketch, hidden components included.

Records "Clear all sketch shapes" even for an empty sketch; its redo
empties the registry again through _on_redo_clears_all.

No _notify_shape_removed is called per element.

Hooks, in order: _notify_undo_redo_changed, _notify_all_cleared.)";

// A worked case: for ["a", "b", "a", "zz"] with zz unregistered, a and b are accepted once each
// and united. by_ids has already dropped any non-text entry before this rule applies.
constexpr const char* union_shapes = R"(Unites two or more top-level elements into a new UNION element.

Each id is taken once, in the order of its first occurrence; ids that are
not registered or name hidden components are passed over. The inputs stay
registered as hidden components of the new element, which takes the first
input's colour.

Args:
    shape_ids: Ids of the elements to unite, in order (any iterable: a
        list, a tuple, a generator, dict keys).
    properties: BooleanProperties stored on the new element (this very
        record); None gives a new one. Its remove_internal_edges decides
        whether coplanar faces and collinear edges are merged.

Returns:
    The new element's id (undo command "Union sketch shapes"), or None,
    with nothing changed, when fewer than two inputs are accepted, an input
    has no shape, or the kernel fails or gives a result its checker finds
    invalid.

Raises:
    TypeError: shape_ids is a str (one id, not an iterable of them) or
        not iterable, or properties is not a BooleanProperties or None.

Hooks, in order: _notify_shape_removed (each input, in the order taken),
_notify_shape_created, _notify_undo_redo_changed.

Hooks, in order, with fewer than two inputs accepted: none.)";
// Order matters: for accepted ids [a, b, c], the result is a − b − c with a's colour. Swapping a
// and b gives a different shape.
constexpr const char* subtract_shapes = R"(Cuts later top-level elements from the first into a SUBTRACTION.

The first accepted id is the base and every further accepted one a tool
cut from it in turn. Each id is taken once, in the order of its first
occurrence; ids that are not registered or name hidden components are
passed over. The inputs stay registered as hidden components of the new
element, which takes the base's colour.

Args:
    shape_ids: Ids of the base, then the tools, in order (any iterable: a
        list, a tuple, a generator, dict keys).
    properties: BooleanProperties stored on the new element (this very
        record); None gives a new one. Its remove_internal_edges decides
        whether coplanar faces and collinear edges are merged.

Returns:
    The new element's id (undo command "Subtract sketch shapes"), or None,
    with nothing changed, when fewer than two inputs are accepted, an input
    has no shape, or the kernel fails or gives a result its checker finds
    invalid.

Raises:
    TypeError: shape_ids is a str (one id, not an iterable of them) or
        not iterable, or properties is not a BooleanProperties or None.

Hooks, in order: _notify_shape_removed (each input, in the order taken),
_notify_shape_created, _notify_undo_redo_changed.

Hooks, in order, with fewer than two inputs accepted: none.)";
// The components come back unchanged. Only the union or subtraction record leaves the registry,
// and its undo re-registers that record over them.
constexpr const char* decompose_shape = R"(Dissolves a top-level union or subtraction into its components.

The element leaves the registry; its still registered components become
top-level again, unchanged.

Args:
    shape_id: The element's id.

Returns:
    The ids of the components given back, in component order (undo command
    "Decompose " + name); an empty list, with nothing changed, when the id
    is not registered, is no union or subtraction, has no components, or is
    itself hidden.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_removed (the
element), _notify_shape_created (each component).)";

}  // namespace nimbal::py::tessik::doc
