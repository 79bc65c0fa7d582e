// The docstrings of nimbal.managers.corvath.
#pragma once

namespace nimbal::py::corvath::doc {

// Hook orders are stated in one form a test reads back: "Hooks, in order"
// (a case may follow), a colon, the hooks in call order, a full stop. A note
// in parentheses that says "each" stands for one call or more in a row.

constexpr const char* managed_cls = R"(A managed shape with its properties and metadata.

One entry of a manager's registry: a top-level shape when parent_id is None,
otherwise a hidden component of the shape parent_id names. Compares and
hashes by identity.)";
// Raw string literal, so the text keeps its line breaks and the indented Args block exactly as
// typed; the literal ends at the first close-parenthesis-quote pair, so that pair must never
// appear in the text. The two None cases named for shape here match the attribute text for shape
// below, and the two should stay worded alike.
constexpr const char* managed_init = R"(Builds a record; it is not registered anywhere.

Args:
    shape_id: The id the shape is registered under.
    shape: Its kernel shape, or None (a reference plane, or a sketch with
        no element that has a shape).
    shape_type: Its ShapeType.
    name: Its display name.
    color: (red, green, blue), each 0 to 1, stored as a copy.
    properties: Its property record, kept as this very object.
    components: Its hidden inputs (ManagedShape objects); None for none.
    parent_id: Id of the shape holding it as a component, or None.

Raises:
    TypeError: for an argument of the wrong type.)";
// The attribute texts from here to parent_id are single-line literals with no trailing newline,
// one per field, in the same order as the Args of managed_init above.
constexpr const char* shape_id = "The id the shape is registered under.";
// One literal, broken across two source lines only at the initializer; "always for a reference
// plane" agrees with the parenthesis in managed_init that lists when shape is None.
constexpr const char* shape =
    "The kernel shape, or None: always for a reference plane, and for a sketch with no element that has a shape.";
constexpr const char* shape_type = "The shape's ShapeType.";
constexpr const char* name = "The display name; setting it keeps the next generated names in step.";
constexpr const char* color = "(red, green, blue), each 0 to 1.";
// The compiler joins adjacent literals into one string, so every piece but the last must end in
// the space before the next word. Here the pieces end in "the ", "in place " and "the ", which
// yields "the shape was built from" and "the record's values" with single spaces.
constexpr const char* properties =
    "The shape's property record: the object the manager was given, not a copy. The manager keeps the values the "
    "shape was built from: a save writes those and an undo restores them, so a change made to this record in place "
    "takes effect through update_shape(shape_id, ms.properties) only, and if that update is refused (None) the "
    "record's values are put back as the shape was built.";
// "a live list" repeats the wording of component_list_cls, which describes the container behind
// this attribute; change both together.
constexpr const char* components =
    "The hidden inputs, in order (a live list); a modifier's base is the first.";
constexpr const char* parent_id = "Id of the shape holding this one as a component; None for a top-level shape.";

constexpr const char* component_list_cls = "The hidden inputs of a managed shape (a live list).";

// The view is live, so a shape registered or removed later shows in it without fetching it again.
// The four method texts below all state registration order to match this one.
constexpr const char* registry_cls = R"(The manager's shapes by id, hidden components included, in registration order (a live, read-only view).)";
// The method texts up to registry_items mirror the dict methods of the same names, so they name
// only the parameters key and default and the order of the results.
constexpr const char* registry_get = "The shape registered under key, or default.";
constexpr const char* registry_keys = "Every registered id, in registration order.";
constexpr const char* registry_values = "Every registered shape, in registration order.";
constexpr const char* registry_items = "(id, shape) pairs, in registration order.";

// Module text; it names both default colour constants, so renaming either one means editing this
// text as well.
constexpr const char* module = R"(The geometry manager: registry, creation, editing, undo and hooks of managed shapes.

DEFAULT_SHAPE_COLOR and DEFAULT_PLANE_COLOR are the colours new shapes and
planes get when none is given.)";

// The class text states the rules that every operation text below relies on: how unknown ids are
// answered, that hooks run only after the registry and both undo stacks are final, and which
// shapes the hooks name. The per-operation texts therefore add only their own cases and hook
// orders. The view-wiring paragraph names the Lumbra calls display_shape, display_plane,
// erase_shape, erase_plane and erase_all with their arguments. The threading paragraph is the only
// statement here about concurrent use.
constexpr const char* cls = R"(The headless geometry manager.

Holds the registry of managed shapes (top-level shapes and their hidden
components), builds them through its geometry kernel service, and records
every change on its own undo stacks. A host subclass overrides the
``_notify_*`` hooks to follow each change and ``_operation`` to show progress;
they do nothing here. A modelling operation that yields no result does not
raise: it calls ``_notify_operation_failed(title, message)`` and returns None,
False or an empty list. Errors the kernel service lets through and errors of
hook overrides reach the caller. Each operation's docstring gives the order
of its hooks.

An operation that looks a shape up by id takes any value as the id: one
that names no registered shape (None, as Pikalo.get_hovered_shape_id gives
over empty space, an int, any other object) is an unknown id, answered as
the operation's docstring says (None, False or an empty list, nothing
reported). A value that cannot be a dict key (a list) raises TypeError.

An operation (an undo, a redo and a project load included) calls its
hooks once it has changed the registry and both undo stacks completely,
in the order its docstring gives: each hook sees the model as the
operation leaves it (a _notify_shape_removed of a union's input finds the
union registered already). A hook that raises does not stop the others;
the first exception then reaches the caller, and the operation stays done
and undoable.

Which shapes the hooks name: _notify_shape_created and
_notify_shape_removed name a shape that appears at, or leaves, the top
level (a hidden id given to a union or subtraction stays where it is and
is not named). _notify_shape_updated may name a hidden component, with
ms.parent_id set: a component recoloured, renamed or edited, the hidden
shapes above an edited component, a hidden sketch moved with its plane.
From then on every change to that component while it is hidden is
announced the same way, an undo's and a redo's included (also after it
was shown at the top level and hidden again), and _notify_shape_removed
names it when it leaves the registry with what holds it. An undo or redo
of a hidden component's recolour or rename names it in any case.

Each hook is true when it is called: ms is the shape as registered then,
and _notify_undo_redo_changed gives the stacks as they stand. A shape
created and hidden again within one operation is not announced created,
so a project load calls _notify_all_cleared, _notify_shape_created for
each top-level shape in registry order and _notify_undo_redo_changed. A
hook may call the manager: that operation calls its own hooks, inside it.

Wiring a view (a Lumbra) to the hooks, as examples/host.py does (the view
shows the top-level shapes): _notify_shape_created and
_notify_shape_updated pass over a shape whose ms.parent_id is set (a hidden
component: what holds it is shown); otherwise they display ms.shape with
display_shape(ms.shape, shape_id, ms.color), or, for a PLANE,
display_plane(shape_id, (origin_x, origin_y, origin_z), (normal_x,
normal_y, normal_z)) with the values of its PlaneProperties (a plane has no
kernel shape), or erase_shape(shape_id) when ms.shape is None (a sketch
without elements); display_shape replaces the presentation recorded under
the id, display_plane moves the plane. _notify_shape_removed calls
erase_shape(shape_id) or, for a plane id, erase_plane(shape_id);
_notify_all_cleared calls erase_all(). One operation can fire many hooks (a
load, an undo, a split): pass update=False to each display and erase call
and redraw once when the operation returns, rather than render the whole
view at every hook.

A host that keys its own state by shape id: a loaded project gives its
solids new ids, while its reference planes and sketches keep the ids they
were saved with.

A manager belongs to one thread at a time. It may be made on one thread and
used on another, or passed from thread to thread, once the last call on it
has returned (the host hands it over through a join, a queue or a lock);
its hooks run on the thread that made the call. Two threads calling one
manager at once is not supported: nothing in it is locked, and it can be
left inconsistent without an error. Managers of their own on separate
threads do not meet.)";
// "No hook is called" is a plain sentence, not the fixed "Hooks, in order" form, so the form set
// by the note at the top gives construction no hook order.
constexpr const char* init = R"(Creates a manager with an empty registry and empty undo and redo stacks.

Args:
    geo_service: The geometry kernel service; None gives a new Drulen. Any
        other object offering DrulenProtocol's operations is used as given.

No hook is called.)";

constexpr const char* can_undo = "Whether there is an edit to undo.";
constexpr const char* can_redo = "Whether there is an undone edit to redo.";
// Only the closing sentence uses the fixed form. The case "for the undo of a union" sits between
// "Hooks, in order" and the colon, and "(each input)" stands for one created call or more in a
// row. With inputs A and B that reads: removed union, created A, created B, then one
// _notify_undo_redo_changed.
constexpr const char* undo = R"(Undoes the newest edit: restores the shapes it changed and calls their hooks.

The stored state calls _notify_shape_removed, _notify_shape_created or
_notify_shape_updated for each top-level shape it touches (removals
first), and _notify_shape_updated for each hidden component it changes that
the host was told of; then _notify_undo_redo_changed(can_undo, can_redo)
follows. The hooks are called once the state is applied and the command has
moved to the redo stack. Does nothing when there is nothing to undo.

Hooks, in order, for the undo of a union: _notify_shape_removed (the
union), _notify_shape_created (each input), _notify_undo_redo_changed.)";
// Two fixed-form sentences, each with its own case. The union case mirrors undo's order: the
// inputs are removed first and the union is created after. The "Clear all" case has exactly two
// hooks, with no per-shape removal. The middle sentence says the same as on_redo_clears_all, so
// the two should stay in step.
constexpr const char* redo = R"(Redoes the newest undone edit, with the same hooks as undo.

Redoing "Clear all" empties the registry and calls _notify_all_cleared().

Hooks, in order, for the redo of a union: _notify_shape_removed (each
input), _notify_shape_created (the union), _notify_undo_redo_changed.

Hooks, in order, for the redo of "Clear all": _notify_all_cleared,
_notify_undo_redo_changed.)";
// The parenthesis "(with False, False)" says nothing of "each", so under the note at the top it
// stands for exactly one call.
constexpr const char* clear_undo_history = R"(Empties both undo stacks.

Hooks, in order: _notify_undo_redo_changed (with False, False).)";
constexpr const char* undo_depth = "Number of edits on the undo stack.";
// Worked example: with five edits on the undo stack, depth 3 keeps the oldest three, and depth -2
// drops the newest two, which also leaves three. The redo stack is emptied in both cases.
constexpr const char* trim_undo_to = R"(Keeps the oldest depth edits of the undo stack and empties the redo stack.

A negative depth drops that many from the newest end.

Hooks, in order: _notify_undo_redo_changed.)";

// On success, _notify_undo_redo_changed comes before _notify_shape_created here. The plane,
// sketch, colour, rename, remove, decompose and clear texts also put it first. The boolean,
// modifier and split texts put it last, so each text must follow its own operation's order. The
// failure case lists a single hook.
constexpr const char* create_shape = R"(Builds a shape from its record and registers it as a new top-level shape.

Args:
    shape_type: What to build (a primitive, RECTANGLE, CIRCLE or POLYLINE).
    properties: Its record, kept as this very object; its rotation, then its
        translation, place the shape.
    color: (red, green, blue), each 0 to 1.
    name: Display name; None generates one such as "Box_3".

Returns:
    The new ManagedShape, or None when no geometry results (then
    _notify_operation_failed("Create <Type>", message) is called): a record
    of another kind, or a size that is not above 0 (a cone's top radius: not
    below 0), NaN and infinity included, or a size, place or proportion
    outside the model's size box (the message names it; see the README).

Records "Create <type>". Kernel errors are not caught.

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.

Hooks, in order, when no geometry results: _notify_operation_failed.)";
// The quoted failure messages hold the placeholders <name> and <s>, and their inner double quotes
// need no escaping inside a raw string. The "(or ...)" gives the deadline variant of the cancelled
// message. Both fixed-form orders begin with _operation, unlike create_shape.
constexpr const char* import_shape = R"(Reads a STEP or IGES file (chosen by suffix) and registers it as an IMPORTED shape.

Args:
    filename: The file to read: a str, bytes or os.PathLike (a name that
        is not UTF-8 included); a relative name is read from the current
        directory at the call.
    color: (red, green, blue), each 0 to 1.
    properties: An ImportedProperties placing the shape; None for a new one.
    name: Display name; None generates one.

Returns:
    The new ManagedShape, or None when the file yields no shape (then
    _notify_operation_failed is called). A read stopped by
    Drulen.cancel_imports() or the import deadline is reported as
    _notify_operation_failed("Import File", "Could not import '<name>':
    the import was cancelled.") (or "...: the import took longer than its
    deadline of <s> s."); any other as "Could not import '<name>'. The file
    may be missing, corrupt, or in an unsupported format."

Records "Import <name>".

Hooks, in order: _operation, _notify_undo_redo_changed,
_notify_shape_created.

Hooks, in order, when the file yields no shape: _operation,
_notify_operation_failed.)";
#define NIMBAL_PLANE_RESULT \
  "\n" \
  "\n" \
  "Returns:\n" \
  "    The new PLANE ManagedShape, or None when the plane cannot be made\n" \
  "    (nothing is reported then).\n" \
  "\n" \
  "Records one \"Create plane ...\" command.\n" \
  "\n" \
  "Hooks, in order: _notify_undo_redo_changed, _notify_shape_created."
// The raw string closes right after its last Args line, and NIMBAL_PLANE_RESULT is then joined to
// it as an adjacent literal, giving one docstring. The four plane texts share that Returns,
// Records and Hooks tail.
constexpr const char* create_plane_from_standard = R"(Registers the reference plane XY, XZ or YZ through the origin.

Args:
    standard_plane: Which StandardPlane.
    color: (red, green, blue), each 0 to 1.
    name: Display name; None generates one.)" NIMBAL_PLANE_RESULT;
// This is the only plane text with a Raises block, and it comes before the pasted Returns, so the
// text reads Args, Raises, Returns, Records, Hooks. A bad rotation_deg raises TypeError, while a
// translation of the wrong length raises ValueError.
constexpr const char* create_arbitrary_plane = R"(Registers a reference plane through translation whose normal is Z turned by rotation_deg.

Args:
    translation: The plane's origin (x, y, z).
    rotation_deg: Rotations about X, Y and Z in degrees.
    color: (red, green, blue), each 0 to 1.
    name: Display name; None generates one.

Raises:
    TypeError: when rotation_deg has not three values, or a value is no number.
    ValueError: when translation has not three values.)" NIMBAL_PLANE_RESULT;
// A face of None returns None before any kernel call, which matches "nothing is reported then" in
// the shared tail.
constexpr const char* create_plane_from_face_shape = R"(Registers the reference plane carrying a planar kernel face.

Args:
    face_topo: The face; None gives None without asking the kernel.
    color: (red, green, blue), each 0 to 1.
    name: Display name; None generates one.)" NIMBAL_PLANE_RESULT;
// An unknown face_shape_id takes the same silent None path as the shared tail describes, not the
// failure hook.
constexpr const char* create_plane_from_face = R"(Registers the reference plane carrying the planar FACE shape face_shape_id.

Args:
    face_shape_id: Id of a registered shape whose kernel shape is a planar
        face; an unknown id gives None.
    color: (red, green, blue), each 0 to 1.
    name: Display name; None generates one.)" NIMBAL_PLANE_RESULT;

// The success order says "each of", so under the note at the top one _notify_shape_updated call or
// more comes before a single _notify_undo_redo_changed. Worked example: editing a hidden box
// inside a union that sits inside a top-level array gives updated(union), updated(array), then
// _notify_undo_redo_changed. The box itself is not named because it is hidden. The failure order
// opens no _operation scope.
constexpr const char* update_shape = R"(Gives a registered shape a new record and rebuilds it and every shape built on it.

Args:
    shape_id: The shape to change.
    properties: Its new record, normally of the shape's own kind.

Returns:
    The new kernel shape; True for a reference plane, and for a sketch whose
    rebuilt shape is None; None when the id is unknown (nothing is reported
    then) or the update or a recomputation above it failed (then
    _notify_operation_failed is called and nothing is changed), a NaN or
    infinite size of a primitive included.

A hidden component's holders are recomputed up to the top-level one; an
element of a sketch is rebuilt on its sketch's plane. A moved plane takes its
sketches with it: their elements are rebuilt on it and what holds them is
recomputed. Everything is computed before anything changes: if one of them
gives no shape, the update fails. Records one command "Update <name>" (the
shape and everything recomputed).

Holders are recomputed from the values they were built from, not from a
record changed in place since. When properties is the shape's own record,
edited in place, and the update fails or raises, its values are put back as
the shape was built.

Hooks, in order: _notify_shape_updated (each of: the shape unless it is a
hidden component, every recomputed holder innermost first, a moved plane's
sketches and their holders), _notify_undo_redo_changed.

Hooks, in order, when the update fails: _notify_operation_failed.)";

// Colour and rename return booleans, unlike update_shape, which returns a kernel shape or True.
// The parenthesis gives the reason a hidden component's recolour is still recorded.
constexpr const char* update_shape_color = R"(Sets a registered shape's colour.

Returns True, or False for an unknown id. Records "Change color of <name>"
(for a hidden component too, so that undoing another command never brings
an older colour back).

Hooks, in order: _notify_undo_redo_changed, _notify_shape_updated.)";
// Worked example: renaming "Box_1" to "  Box_1 " strips to "Box_1", the same as before, so the
// call returns True with no command and no hook. A name of "   " strips to "" and returns False.
constexpr const char* rename_shape = R"(Sets a shape's name, stripped of surrounding white space.

White space is what str.strip() strips (Unicode white space included).

Returns False for an unknown id or an empty stripped name, True otherwise
(also when the name was already that, with no command or hook). Records
"Rename <old> to <new>".

Hooks, in order: _notify_undo_redo_changed, _notify_shape_updated.)";
// A hidden component's id returns False, not removal. The removed hook names only the top-level
// shape, even though its components leave the registry too.
constexpr const char* remove_shape = R"(Removes a top-level shape with all its hidden components.

Returns False for an unknown id or a hidden component, True when removed.
Records "Remove <name>".

Hooks, in order: _notify_undo_redo_changed, _notify_shape_removed (the
shape only, not its components).)";
// Worked example: dissolving a union of A and B returns [A, B] in component order. The hooks are
// _notify_undo_redo_changed, removed(union), created(A), created(B).
constexpr const char* decompose_shape = R"(Dissolves a top-level union, subtraction or modifier and makes its direct components top-level.

Returns the promoted ids in component order, or an empty list when the
shape is unknown, hidden, of another type or has no components. Records
"Decompose <name>".

Hooks, in order: _notify_undo_redo_changed, _notify_shape_removed (the
dissolved shape), _notify_shape_created (each promoted component).)";
// A single _notify_all_cleared replaces every per-shape removal, which is why the view-wiring
// paragraph maps it to erase_all().
constexpr const char* clear_all = R"(Removes every shape, recording one undoable "Clear all".

No removed hook is called for the single shapes.

Hooks, in order: _notify_undo_redo_changed, _notify_all_cleared.)";
// Unlike get_all_shape_ids below, this lookup also finds hidden components.
constexpr const char* get_shape = "The registered shape with that id (hidden components included), or None for an unknown id.";
constexpr const char* get_all_shape_ids = "Ids of the top-level shapes, in registration order.";
// Worked example: for a fillet built on an array built on a box, the first component is followed
// down from fillet to array to box, and the box is returned. get_modifier_chain then gives [box,
// array, fillet].
constexpr const char* get_base_shape = R"(The shape a chain of modifiers starts from (the first component, followed down).

The shape itself when it is no modifier; None for an unknown id or a
modifier without components.)";
constexpr const char* get_modifier_chain = R"(The chain from the base up to the shape, innermost first; empty for an unknown id.)";

// Shared tail for union and subtraction. Its leading blank line separates it from each caller's
// one-sentence summary. Worked dedupe: shape_ids ["a", "b", "a", None] leaves a and b in
// first-occurrence order, two usable ids, so the operation goes ahead. The three fixed-form
// sentences each end in a full stop, "none." included.
#define NIMBAL_BOOLEAN_RESULT \
  "\n" \
  "\n" \
  "Args:\n" \
  "    shape_ids: Ids of top-level shapes (any iterable: a list, a tuple, a\n" \
  "        generator, dict keys), each taken once, in the order of its first\n" \
  "        occurrence; unknown ids (None and values that are no str\n" \
  "        included) and hidden ids are passed over.\n" \
  "\n" \
  "Returns:\n" \
  "    The new shape's id; None, with nothing reported or changed, when fewer\n" \
  "    than two usable ids remain; None after\n" \
  "    _notify_operation_failed(title, message) when the kernel gives no\n" \
  "    result or one its checker finds invalid.\n" \
  "\n" \
  "Raises:\n" \
  "    TypeError: shape_ids is a str (one id, not an iterable of them) or not\n" \
  "        iterable, or holds a value that cannot be a dict key (a list).\n" \
  "\n" \
  "The inputs stay registered as hidden components. Records one command. The\n" \
  "kernel step runs inside _operation.\n" \
  "\n" \
  "Hooks, in order: _operation, _notify_shape_removed (each input),\n" \
  "_notify_shape_created, _notify_undo_redo_changed.\n" \
  "\n" \
  "Hooks, in order, with fewer than two usable ids: none.\n" \
  "\n" \
  "Hooks, in order, when the kernel fails: _operation, _notify_operation_failed."
// An ordinary literal, not a raw one, joined to the tail, so the summary has no newline of its own
// before the tail's "\n\n".
constexpr const char* union_shapes = "Union of two or more top-level shapes as a new UNION shape." NIMBAL_BOOLEAN_RESULT;
// Order matters here: the first usable id is the shape cut from. Because dedupe keeps first
// occurrences, ["b", "a", "b"] cuts a from b.
constexpr const char* subtract_shapes =
    "The first top-level shape with every further one cut from it, as a new SUBTRACTION shape." NIMBAL_BOOLEAN_RESULT;

// The tail uses NIMBAL_MODIFIER_SCOPE, which is not yet defined at this point. The preprocessor
// expands it wherever the tail is pasted, so each modifier text takes the scope definition in
// force there. Raises comes last in this tail, after the hook orders, unlike the other texts.
#define NIMBAL_MODIFIER_RESULT \
  "\n" \
  "\n" \
  "Args:\n" \
  "    base_shape_id: Id of a top-level shape; an unknown or hidden id gives\n" \
  "        None with nothing reported.\n" \
  "    properties: The modifier's record, kept as the new shape's own.\n" \
  "\n" \
  "Returns:\n" \
  "    The new shape's id, or None after _notify_operation_failed(title, message),\n" \
  "    also when the kernel's result is one its checker refuses (an array's\n" \
  "    copies of its base are not checked).\n" \
  "\n" \
  "The base stays registered as the new shape's hidden component. Records one\n" \
  "command.\n" \
  "\n" \
  "Hooks, in order: " NIMBAL_MODIFIER_SCOPE "_notify_shape_removed (the base),\n" \
  "_notify_shape_created, _notify_undo_redo_changed.\n" \
  "\n" \
  "Hooks, in order, when the kernel fails: " NIMBAL_MODIFIER_SCOPE "_notify_operation_failed.\n" \
  "\n" \
  "A radius, depth, array extent or translation outside the model's size box\n" \
  "is refused before anything is computed.\n" \
  "\n" \
  "Hooks, in order, when the record lies outside the model's size box:\n" \
  "_notify_operation_failed.\n" \
  "\n" \
  "Raises:\n" \
  "    AttributeError: when properties is a record of another kind."
// Array, fillet and extrude run their kernel step inside _operation; the
// two rounds open no scope.
#define NIMBAL_MODIFIER_SCOPE "_operation, "
// Here NIMBAL_MODIFIER_SCOPE is "_operation, ", so both orders read "Hooks, in order: _operation,
// _notify_shape_removed (the base),". The trailing comma and space keep the list in its comma
// form.
constexpr const char* create_shape_array = "Copies of a shape on a grid (ArrayProperties), as a new ARRAY shape." NIMBAL_MODIFIER_RESULT;
constexpr const char* fillet_shape = "3D fillet of a solid's edges (FilletProperties), as a new FILLET shape." NIMBAL_MODIFIER_RESULT;
constexpr const char* extrude_shape =
    "Prism of a planar shape or sketch along its normal (ExtrudeProperties), as a new EXTRUDE shape." NIMBAL_MODIFIER_RESULT;
#undef NIMBAL_MODIFIER_SCOPE
// Redefined to the empty literal after the #undef; without the #undef, redefining a macro with a
// different body is ill-formed. The two round texts then read "Hooks, in order:
// _notify_shape_removed (the base),". This definition has to be in force for both round texts and
// be removed after them.
#define NIMBAL_MODIFIER_SCOPE ""
constexpr const char* corner_round_shape =
    "Rounded corners of a planar face (CornerRoundProperties), as a new CORNER_ROUND shape." NIMBAL_MODIFIER_RESULT;
constexpr const char* polyline_round_shape =
    "Rounded junctions of a polyline (PolylineRoundProperties), as a new POLYLINE_ROUND shape." NIMBAL_MODIFIER_RESULT;
#undef NIMBAL_MODIFIER_SCOPE
// The returned ids follow face order. Both an unknown or wrong-typed id and a failed extraction
// return an empty list, so only the failure hook tells the two apart.
constexpr const char* split_to_faces = R"(Replaces a top-level volume shape by one new FACE shape per face.

Returns the new ids in face order, or an empty list when nothing was done:
an unknown id, a hidden component or a shape of another type (nothing
reported), or no face extracted (after _notify_operation_failed). Records
"Split <name> to faces".

Hooks, in order: _operation, _notify_shape_removed (the source),
_notify_shape_created (each face), _notify_undo_redo_changed.)";

// A plane_id that names no plane takes the silent None path. The success order matches
// create_shape's, with the undo state reported first.
constexpr const char* create_sketch = R"(Registers an empty SKETCH shape on the registered reference plane plane_id.

Returns the new ManagedShape (its shape is None until the first commit), or
None when plane_id names no registered plane (nothing is reported then).
Records "Create sketch".

Hooks, in order: _notify_undo_redo_changed, _notify_shape_created.)";
// Three fixed-form orders for three cases. When the commit replaces a directly preceding "Create
// sketch" of the same sketch, _notify_undo_redo_changed appears twice: once for taking that
// command off and once for recording the commit. The extrude-profile case names no removal or
// creation, only updates innermost first.
constexpr const char* commit_sketch = R"(Makes a sketch hold copies of a sketch manager's top-level elements.

Args:
    sketch_id: Id of a registered SKETCH shape.
    tessik: The sketch manager (a CoreTessik, or any object with its
        get_all_shape_ids and get_shape).

Returns:
    True, or False when the sketch is unknown (nothing is reported) or the
    commit failed (then _notify_operation_failed is called and nothing is
    changed): the sketch cannot be placed, or a shape built on it cannot be
    recomputed from its new elements (an empty sketch under a union, an
    array or an extrude), or its elements cannot be built where its plane
    stands.

The copies stand where the sketch's plane stands now (the values the plane
was last built from): when the elements stand on another origin or normal
(tessik's _built_plane, or the plane_props of another object; a sketch
manager made before the plane moved, or not told since), each copy is
built again from its record on the plane, unions and subtractions
refolded, as a load of the saved file builds them; otherwise the copies
hold the elements' own shapes. The sketch's shape becomes the compound of the copies and the shapes built on
the sketch are recomputed, up to the top-level one. Records "Commit sketch", which takes the place
of a directly preceding "Create sketch" of the same sketch (taking that
command off reports the undo state once more). A top-level sketch is
reported removed and created again under the same id, now last among the
top-level shapes; for a sketch that is an extrude's profile the extrude is
reported, and the sketch itself, after it, only when a hook named it before
(as when its plane moved).

Hooks, in order, when the commit takes the place of "Create sketch":
_notify_shape_removed, _notify_undo_redo_changed,
_notify_undo_redo_changed, _notify_shape_created.

Hooks, in order, for a top-level sketch otherwise: _notify_shape_removed,
_notify_undo_redo_changed, _notify_shape_created.

Hooks, in order, for the profile of an extrude: _notify_undo_redo_changed,
_notify_shape_updated (each shape built on the sketch, innermost first).)";
// No undo command is recorded, so no _notify_undo_redo_changed appears in the order; a load adds
// that once itself, as the class text says.
constexpr const char* restore_plane = R"(Registers a saved plane under its saved id, without an undo command.

Returns the new ManagedShape, or None when the plane cannot be made.

Hooks, in order: _notify_shape_created.)";
// A failure raises ValueError instead of calling _notify_operation_failed. The call returns the
// sketch's id, not a ManagedShape as restore_plane does.
constexpr const char* restore_sketch = R"(Registers a saved sketch and copies of tessik's elements under the saved id, without an undo command.

The copies stand where the sketch's plane stands now, as in commit_sketch.

Returns the sketch's id.

Raises:
    ValueError: the sketch cannot be placed, or its elements cannot be built
        where its plane stands.

Hooks, in order: _notify_shape_created.)";

// A failed export returns False and calls no failure hook, so _operation is the only hook in
// either case.
constexpr const char* export_all = R"(Writes every top-level shape with geometry to one file; True on success.

filename is a str, bytes or path-like (pathlib.Path).

The kernel service's export runs inside _operation; False when it fails
(no failure hook is called).

Hooks, in order: _operation.)";
// An unknown id, a shape without geometry and a kernel failure all return False and are not told
// apart.
constexpr const char* export_one = R"(Writes one registered shape to a file; True on success.

filename is a str, bytes or path-like (pathlib.Path).

False for an unknown id, a shape without geometry or a kernel failure. Runs
inside _operation.

Hooks, in order: _operation.)";

// A bad field or value raises TypeError, while a shape type without a record class raises
// KeyError.
constexpr const char* create_properties_for_type = R"(A new record of the kind shape_type uses, with the given field values.

Raises:
    TypeError: for an unknown field or a value of the wrong type.
    KeyError: for a shape type without a record class.)";
constexpr const char* properties_from_dict = R"(The record of the kind shape_type uses, from its dictionary form (see from_dict).)";

// "(same parameters)" means an override must accept shape_id and ms as this hook does. Its
// exception is held until the operation's other hooks have run.
constexpr const char* hook_created = R"(Hook: shape ms was registered under shape_id as a top-level shape. Does nothing here.

A host overrides it (same parameters) to show the shape; it is called once
the operation has changed the registry and the undo stacks completely, and
what it raises reaches the caller after the operation's other hooks.)";
constexpr const char* hook_updated = R"(Hook: the registered shape ms changed (geometry, colour, name or record). Does nothing here.

ms may be a hidden component (ms.parent_id is set): one recoloured, renamed
or edited, or a hidden shape above an edited one. A view of the top-level
shapes passes over it.)";
// Also covers a hidden component that was earlier announced through _notify_shape_updated, so a
// host that tracked it can drop it.
constexpr const char* hook_removed = R"(Hook: shape_id left the top level (removed, or now a hidden component). Does nothing here.

Also called for a hidden component the host was told of (by
_notify_shape_updated) when it leaves the registry with what holds it.
Not called for a hidden id given to a union or subtraction: it stays where
it is.)";
constexpr const char* hook_cleared = "Hook: the registry was emptied at once (clear_all, redo of it). Does nothing here.";
// Two joined pieces; the first ends in "either stack " so the join reads "either stack changes".
constexpr const char* hook_undo_redo =
    "Hook: what undo and redo can do now, as the stacks stand when it is called, called whenever either stack "
    "changes. Does nothing here.";
// The operation and message parameter names are the ones every failure sentence above passes, as
// in "Create <Type>" or "Import File".
constexpr const char* hook_failed = R"(Hook: a modelling operation produced no result. Does nothing here.

Args:
    operation: A short title, such as "Boolean Union".
    message: A sentence for the user.)";
// A scope that swallows the step's exception sends the operation down its failure path rather than
// raising, which is why the boolean, modifier and split texts list _operation before
// _notify_operation_failed.
constexpr const char* hook_operation = R"(The progress scope of one long step: a context manager around it.

Here a scope that does nothing. A host overrides it (with
contextlib.contextmanager, say) to show message while the step runs; an
exception of the step passes through the scope, and one the scope swallows
leaves the operation without a result, so it takes its failure path.)";
// The escaped quotes give the literal "Clear all" inside an ordinary string. The sentence matches
// the one in redo's text, so change both together.
constexpr const char* on_redo_clears_all =
    "What redoing \"Clear all\" does: empties the registry and calls _notify_all_cleared().";

#undef NIMBAL_PLANE_RESULT
#undef NIMBAL_BOOLEAN_RESULT
#undef NIMBAL_MODIFIER_RESULT

}  // namespace nimbal::py::corvath::doc
