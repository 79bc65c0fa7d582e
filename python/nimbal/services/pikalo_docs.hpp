// The docstrings of nimbal.services.pikalo.
#pragma once

namespace nimbal::py::pikalo::doc {

// Its first line matches the class docstring's, and the logger name it gives recurs in the class
// text, so renaming the logger touches both.
constexpr const char* module = R"(The selection service over the host's interactive context.

Failures are logged on "nimbal.services.pikalo".)";
// The per-method texts below repeat, method by method, the split it draws between operations that
// log and return and readers that let errors through. A change to that split must therefore be
// made in both places.
constexpr const char* cls = R"(The selection service over the host's interactive context.

Drives selection modes, enabling, exclusion, priorities and highlight
colours, hover and pick, and reads the selection back as objects, kernel
sub-shapes and sub-shape indices. Operations that drive the kernel catch
errors of the Exception kind, log them on "nimbal.services.pikalo" at
error level with the traceback, and return None (or what they had
collected); accessors, the exclusion list and the index readers let errors
through. A subclass may override set_mode, configure_selection_colors and
get_selected_subshapes; the service's own calls use the overrides.

A selection service belongs to one thread at a time, like the view and the
managers.)";
// Activation is a sweep over the objects displayed at that moment. That is why the order here
// matters: display the shapes, then call set_mode or set_enabled(True).
constexpr const char* init = R"(Creates the service on the host's interactive context.

Makes no kernel call. Starts enabled (is_enabled() is True), in
SelectionMode.VOLUME, with no excluded objects; yet nothing is pickable
until set_mode or set_enabled(True) runs the first activation sweep: call
one of them once the shapes are displayed.

Args:
    context: The AIS_InteractiveContext the view service displays in.

Raises:
    TypeError: context is not an AIS_InteractiveContext.)";
// Each attribute text from here to _excluded marks its attribute read-only. _context is the same
// object that the constructor's Args section calls context.
constexpr const char* _context = "The AIS_InteractiveContext given to the constructor (read-only).";
// States the same starting value as the init and is_enabled texts; the three describe one fact and
// change together.
constexpr const char* _selection_enabled = "The very value last given to set_enabled; True at first (read-only).";
// Matches get_mode's text apart from the read-only note; both give SelectionMode.VOLUME as the
// start, as init does.
constexpr const char* _selection_mode =
    "The very value last given to set_mode; SelectionMode.VOLUME at first (read-only).";
// Because a new list is returned, a caller that mutates it leaves the exclusion list untouched.
// Its order follows the appends made by exclude_from_selection.
constexpr const char* _excluded =
    "A new list of the objects kept out of selection, in the order excluded (read-only).";

// Gives the order of steps in the sweep. The re-deactivation of excluded objects is the step that
// lets exclusions survive a mode change, which exclude_from_selection's text relies on.
constexpr const char* set_mode = R"(Switches the selection mode of every displayed object.

Overridable; set_enabled(True) calls it. The mode is stored first; then
every mode of every object is deactivated, and, while selection is
enabled, the mode is activated and the excluded objects deactivated again;
last, configure_selection_colors runs.

Args:
    mode: SelectionMode VOLUME (whole objects), SURFACE (faces), EDGE or
        VERTEX. Any other value is stored, deactivates everything,
        activates nothing and is logged.

Raises:
    Nothing: failures are logged as "Error setting selection mode: ...".)";
// A true value always resweeps through set_mode, even when selection is already enabled, so an
// override of set_mode also runs on enabling.
constexpr const char* set_enabled = R"(Enables or disables selection.

The value is stored as given. A true value runs set_mode with the stored
mode (a full sweep, also when already enabled); a false one deactivates
every object and clears the selection.

Args:
    enabled: Tested for truth.

Raises:
    Nothing: failures are logged as "Error setting selection enabled: ...".)";
// Reports the stored flag, not the real pickable state; init's text gives the order of calls that
// makes the two agree.
constexpr const char* is_enabled = R"(The very value last given to set_enabled (True at first).

True on a new service does not mean anything is pickable yet: selection
starts working at the first set_mode or set_enabled(True).)";
// Can report an unsupported value, since set_mode stores the mode before checking it, as its Args
// section says.
constexpr const char* get_mode = "The very value last given to set_mode (SelectionMode.VOLUME at first).";
// Because set_mode calls it last, an override decides the colours after every sweep.
constexpr const char* configure_selection_colors = R"(Sets the highlight colours: cyan on hover, red when selected.

Overridable; set_mode calls it. Applies to whole objects and sub-shapes;
a highlight type the context has no style for is skipped. Selected objects
also get the hover highlight.

Raises:
    Nothing: failures are logged as "Error configuring selection colors:
    ...".)";
// With no duplicate check, excluding one object twice leaves two entries. remove_excluded drops
// only the first, so after one removal the object stays excluded.
constexpr const char* exclude_from_selection = R"(Keeps a displayed object out of selection and hover detection.

The object is appended (no duplicate check) and deactivated at once, and
again after every later activation sweep. Display it before excluding it.

Args:
    ais_obj: The AIS_InteractiveObject.

Raises:
    TypeError: ais_obj is None or not an interactive object; kernel errors
        reach the caller too.)";
// Silent on an unknown or non-interactive object, unlike exclude_from_selection, which raises
// TypeError.
constexpr const char* remove_excluded = R"(Removes the first entry of an object from the exclusion list.

An object not in the list, or not an interactive object, is ignored. The
object becomes pickable again only at the next sweep (set_mode or
set_enabled(True)).

Args:
    ais_obj: The AIS_InteractiveObject.)";
// Changes only the list; set_mode or set_enabled(True) must run before the formerly excluded
// objects can be picked.
constexpr const char* clear_excluded =
    "Empties the exclusion list; the objects become pickable again at the next sweep.";
// Owners activated after this call keep their old priority, so repeat it after each set_mode that
// activates the mode. For example, with priorities 5 and 2 at one pick point, the owner with 5
// wins.
constexpr const char* set_shape_selection_priority = R"(Sets the picking priority of one object's active selection owners.

Only owners active now receive it: call it after the mode concerned was
activated. When owners overlap at a pick point the higher priority wins.

Args:
    ais_obj: The AIS_InteractiveObject; None matches nothing.
    priority: Usually 0 to 9; passed to the kernel unchanged.

Raises:
    TypeError: priority is not an integer. Kernel failures are only
        logged, as "Error setting shape selection priority: ...".)";
// Logs rather than raises, like the other kernel-driving operations the class text lists.
constexpr const char* clear = R"(Empties the selection and updates the viewer.

Raises:
    Nothing: failures are logged as "Error clearing selection: ...".)";

// Leaves the detection state that get_hovered_shape_id reads; update=False leaves the redraw to
// the caller.
constexpr const char* move_to = R"(Detects and highlights what lies under a pixel (mouse motion).

Args:
    x: Pixel x in the view's window.
    y: Pixel y.
    view: The host's V3d_View, with a window, of the context's viewer.
    update: Whether the viewer redraws at once for the new hover state.

Raises:
    Nothing: failures (including a bad pixel or view) are logged as "Error
    in move_to: ...".)";
// Detects afresh, so a click with no prior motion still picks. With replace false, clicking a
// selected entity twice leaves it unselected.
constexpr const char* select = R"(Picks what lies under a pixel (mouse click).

Detects afresh at the pixel, then replaces the selection with the detected
entity or toggles it in the selection; the viewer redraws.

Args:
    x: Pixel x in the view's window.
    y: Pixel y.
    view: The host's V3d_View, with a window, of the context's viewer.
    replace: True to replace the selection, false to toggle the entity.

Raises:
    Nothing: failures are logged as "Error handling selection: ...".)";
// The view service is passed on each call, not kept. Three different causes all end in None:
// nothing detected, an unknown object, or a logged failure.
constexpr const char* get_hovered_shape_id = R"(Id of the shape under the cursor, as the last move_to or select detected.

Args:
    lumbra: The view service (any object with get_shape_id_for_ais_shape),
        asked for the detected object's id; not kept.

Returns:
    The shape or plane id, or None when nothing is detected, the object is
    unknown to the view service, or a failure was logged as "Error getting
    hovered shape id: ..." (e.g. a lookup answer that is not a str or
    None). The managers' and the view's lookups by id answer None as an
    unknown id, so the answer goes to them as it is.)";
// After a failure, the return value alone cannot tell a partial list from a full one; only the log
// shows it.
constexpr const char* get_selected_shapes = R"(The interactive objects of the selected owners, in the context's order.

An object stands once per selected owner (three selected edges: three
times).

Returns:
    A new list; after a failure, logged as "Error getting selected shapes:
    ...", the objects collected until then.)";

// Worked example: with 12 unique edges, edge_indices [0, 0, 3, 12] reads as {0, 3, 12}. Index 12
// is out of range and ignored, so only the first and fourth edges toggle.
constexpr const char* select_edges_by_index = R"(Toggles the selection of a displayed object's edges, given by index.

Index i names the (i + 1)-th unique edge of base_shape in the kernel's
exploration order, as the fillet and round edge lists count them. The
edge mode must be active (set_mode(SelectionMode.EDGE)); the existing
selection is kept, and selected edges among the targets become unselected.
Only owners of ais_shape are touched; the viewer is updated once.

Args:
    ais_shape: The displayed AIS_Shape.
    base_shape: The kernel shape it shows (the same topology, not a copy).
    edge_indices: Iterable of indices, read as a set; out-of-range values
        are ignored. An empty one returns at once.

Raises:
    TypeError: an index is unhashable, or base_shape is not a kernel shape
        (before any viewer call). Later failures are logged as "Error
        pre-selecting edges: ...".)";
// Same rules as the edge variant but in VERTEX mode: indices [1, 1] read as {1} and toggle the
// second vertex once.
constexpr const char* select_vertices_by_index = R"(Toggles the selection of a displayed object's vertices, given by index.

Index i names the (i + 1)-th unique vertex of base_shape in the kernel's
exploration order. The vertex mode must be active
(set_mode(SelectionMode.VERTEX)); the existing selection is kept, and
selected vertices among the targets become unselected. Only owners of
ais_shape are touched; the viewer is updated once.

Args:
    ais_shape: The displayed AIS_Shape.
    base_shape: The kernel shape it shows (the same topology, not a copy).
    vertex_indices: Iterable of indices, read as a set; out-of-range values
        are ignored. An empty one returns at once.

Raises:
    TypeError: an index is unhashable, or base_shape is not a kernel shape
        (before any viewer call). Later failures are logged as "Error
        pre-selecting vertices: ...".)";
// Overriding it changes what both index readers below see, since they take the selection through
// it.
constexpr const char* get_selected_subshapes = R"(The selected kernel sub-shapes (faces, edges or vertices), in selection order.

Overridable; the index readers call it. Owners without a shape are left
out.

Returns:
    A new list of TopoDS_Shape; after a failure, logged as "Error getting
    selected subshapes: ...", those collected until then.)";
// Example: one edge picked through two owners plus another edge gives [2, 2, 5]; a picked face is
// skipped. base_shape is checked only when something is selected.
constexpr const char* get_selected_edge_indices = R"(Indices in base_shape of the selected edges, through get_selected_subshapes.

Selected sub-shapes that are no edge of base_shape are skipped; an edge
selected through two owners counts twice.

Args:
    base_shape: The kernel shape whose edges are numbered.

Returns:
    A new list sorted ascending; empty when nothing is selected.

Raises:
    TypeError: base_shape is not a kernel shape while something is
        selected.)";
// Unlike the edge text, it makes no claim about a vertex selected through two owners. The type
// check on base_shape likewise waits for a non-empty selection.
constexpr const char* get_selected_vertex_indices = R"(Indices in base_shape of the selected vertices, through get_selected_subshapes.

Selected sub-shapes that are no vertex of base_shape are skipped.

Args:
    base_shape: The kernel shape whose vertices are numbered.

Returns:
    A new list sorted ascending; empty when nothing is selected.

Raises:
    TypeError: base_shape is not a kernel shape while something is
        selected.)";

}  // namespace nimbal::py::pikalo::doc
