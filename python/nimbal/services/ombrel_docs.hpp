// The docstrings of nimbal.services.ombrel.
#pragma once

namespace nimbal::py::ombrel::doc {

// Handed with the module's dependency list to begin_service_module in ombrel.cpp. Each constant
// here is a string literal with static storage, so the pointer stays valid for as long as anything
// holds it.
constexpr const char* module = "Project files: saving and loading a whole project as a ZIP container.";
// Attached to the ProjectSerializer class, whose C++ struct is empty: every bound operation is a
// class method, so the text speaks of the class rather than of an instance.
constexpr const char* cls = "Saves and loads a geometry manager's whole registry as a project file.";
// The docstring of save_project. The binding bears out two of its promises. The corvath argument
// is converted inside the guarded body, so a wrong type becomes a logged False. The version
// written is read from cls.FORMAT_VERSION, so a subclass that sets its own attribute saves with
// it. A raw string ends at the first close paren followed by a double quote, so the text must
// never hold that pair.
constexpr const char* save_project = R"(Writes every shape of corvath to a project file (a ZIP container).

Args:
    filepath: Where to write (str, bytes or path-like). The file is written
        whole or not at all: an existing file is replaced only on success.
    corvath: The geometry manager whose registry is saved; it is not changed.
        Each shape's record is written with the values its shape was built
        from (a record changed in place without an update is not read).

Beside each STEP entry "shapes/<id>.step" it writes "shapes/<id>.bin", the
same geometry in the kernel's native form, headed by the SHA-256 digest of
that STEP entry's bytes (see load_project).

project.json is JSON proper. Each "color" holds three numbers from 0 to 1:
the shape's colour as the view shows it (a component beyond 0..1, an
infinity too, at its nearest bound, NaN as 0), while corvath keeps the
colour as given. JSON has no NaN or infinity: a record holding one (its
"properties", or a removed plane's "plane_properties") fails the save,
naming the shape and the field ("the properties of 'P' hold origin_z =
nan, which JSON cannot hold").

Returns:
    True when the whole file was written; False on any ordinary error, a
    corvath that is no CoreCorvath included. The error is logged on the root
    logger at error level, without a traceback, as "Failed to save project
    '<filepath>': <error>". Errors such as KeyboardInterrupt pass through.)";
// The docstring of load_project, whose hook order follows the binding. When corvath converts, a
// HookBatch lives across the guarded load and is destroyed after the guard has already turned any
// failure into False, so an exception raised by a hook still reaches the caller. The binding calls
// the core load directly, which is why the _deserialize_* overrides are not reached.
constexpr const char* load_project = R"(Replaces the shapes of corvath with those of a project file.

Args:
    filepath: The file to read (str, bytes or path-like).
    corvath: The geometry manager to load into.

Returns:
    True when every shape object of the file was handed to the rebuild; False
    on any ordinary error. The error is logged on the root logger at error
    level, without a traceback, as "Failed to load project '<filepath>':
    <error>".

After the description is read and checked, corvath.clear_all() runs; each
shape is then rebuilt through the manager's own operations. The host hears
of the model as loaded, not of the steps that built it (which created shapes
a later step hid): once the load is done the hooks are
_notify_all_cleared(), _notify_shape_created(id, shape) for each top-level
shape in registry order, and _notify_undo_redo_changed(False, False). A
shape whose rebuild makes nothing (an unreadable STEP entry) is reported
through _notify_operation_failed, as the rebuild goes, and skipped; the load
goes on.
A union or subtraction that loses a component is rebuilt from the others
(left out when fewer than two remain, those then staying top-level shapes),
and a modifier that loses its component is left out; each is named through
_notify_operation_failed("Load Project", "The union 'U' ..."). The order of
the file's shapes does not matter: a plane listed after a sketch that
stands on it is restored first. An imported shape is read from the STEP
entry its object names; the native ".bin" entry beside it is read instead
only when it records the digest of exactly those STEP bytes (otherwise a
warning is logged and the STEP entry is read).
A successful load starts a fresh history: the undo and redo stacks are
emptied at the end, so no "Clear all" is left to undo and the model as
loaded is the base.

Hooks, in order, when the load succeeds with booleans or modifiers:
_operation (each kernel step of the rebuild, as it runs),
_notify_all_cleared, _notify_shape_created (each top-level shape),
_notify_undo_redo_changed. Solids, imported shapes and
the shapes built on them get new ids; reference planes and sketches keep the
ids they were saved with.

A read of an entry stopped by Drulen.cancel_imports() (from any thread) or
by the import deadline fails the whole load, logged as "Failed to load
project '<filepath>': reading '<name>' from '<entry>' was stopped: <why>";
once corvath is put back as below, the same text goes to
corvath._notify_operation_failed("Load Project", ...) (an error that hook
raises is logged). Ctrl-C raises KeyboardInterrupt. Either way corvath is
put back as below.

A load that fails leaves corvath as it was: a file that cannot be read,
parsed or passes no bound changes nothing and calls no hook. One that fails
while rebuilding (an unknown kind, a refused property, an error raised by the
kernel or by a hook) puts the registry back (the same objects, ids, names,
records and geometry) with both undo stacks as they were, then calls
_notify_all_cleared(), _notify_shape_created(id, shape) for each top-level
shape in registry order and _notify_undo_redo_changed(can_undo, can_redo),
so a host that shows what these hooks say shows the model it had. A hook
that raises during that replay is logged; the replay goes on. Overrides of the
``_deserialize_*`` class methods in a subclass are not called.

Runs on the calling thread, hooks included, whatever its stack: on a
thread with less than 4 MiB of stack left the load runs on a stack mapped
for the call, so the deepest nesting a file may hold cannot overflow it.)";

}  // namespace nimbal::py::ombrel::doc
