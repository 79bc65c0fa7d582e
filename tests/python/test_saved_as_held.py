"""A model nimbal accepted is a model it saves and loads back: imports that
no project file could hold are refused, a load stopped by a cancel or the
import deadline fails whole, and the same bytes read the same whatever the
reader read before."""
import contextlib
import os
import pathlib
import shutil
import signal
import threading
import time
import zipfile

import pytest

import _nimbal_testing as t
from manager_fixtures import CorvathHost
from nimbal import kernel as k
from nimbal.enums import ShapeType
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen
from nimbal.services.ombrel import ProjectSerializer as PS
from ombrel_fixtures import measure, same_measure, step_entries_only, step_file
from shared_fixtures import REAL

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def model(mgr):
    """Each top-level shape's name, type and measures, in registry order."""
    out = []
    for i in mgr.get_all_shape_ids():
        ms = mgr.get_shape(i)
        out.append((ms.name, ms.shape_type, measure(ms.shape)))
    return out


def same_model(a, b):
    return [x[:2] for x in a] == [y[:2] for y in b] and all(same_measure(x[2], y[2]) for x, y in zip(a, b))


def saved_and_loaded(mgr, path):
    """Saves `mgr` to `path` and loads it into a new manager, which is
    returned; both must succeed."""
    assert PS.save_project(str(path), mgr)
    back = CorvathHost()
    assert PS.load_project(str(path), back)
    return back


# ---- what is imported can be saved ----

# Files of the exchange's own export with one pointer damaged: a rectangle
# that reads as an untrimmed plane, a box with one of six faces unbounded,
# a torus that reads as a face whose edges are points. Each imported (box
# about 1e100) and then made every save fail.
UNUSABLE = ["iges_untrimmed_plane.igs", "iges_box_with_unbounded_face.igs", "iges_face_of_points.igs"]


def test_an_import_no_project_file_could_hold_is_refused_and_the_model_saves_and_loads(tmp_path, tmpdir_env):
    mgr = CorvathHost()
    mgr.create_shape(ShapeType.BOX, q.BoxProperties(width=1.0, height=2.0, depth=3.0), name="Before")
    for name in UNUSABLE:
        assert mgr.import_shape(str(DATA / name)) is None, name
    mgr.import_shape(step_file(tmp_path), name="Part", properties=q.ImportedProperties(
        translation=q.Translation(x=50.0)))
    failed = [e[1] for e in mgr.log if e[0] == "failed"]
    assert failed == ["Import File"] * len(UNUSABLE)
    held = model(mgr)
    assert [m[0] for m in held] == ["Before", "Part"]
    back = saved_and_loaded(mgr, tmp_path / "p.vrex")
    assert same_model(model(back), held)
    # And once more from what was loaded.
    assert same_model(model(saved_and_loaded(back, tmp_path / "q.vrex")), held)


def test_a_project_entry_no_file_could_hold_is_read_from_its_step_entry(tmp_path, tmpdir_env):
    # The lossless entry of a saved import replaced by an unbounded face: the
    # load falls back to the STEP entry, as for any entry it cannot use, and
    # what it loads saves again.
    src = CorvathHost()
    src.import_shape(step_file(tmp_path), name="Part")
    saved = tmp_path / "p.vrex"
    assert PS.save_project(str(saved), src)
    damaged = tmp_path / "d.vrex"
    with zipfile.ZipFile(saved) as zin, zipfile.ZipFile(damaged, "w") as zout:
        for info in zin.infolist():
            data = zin.read(info)
            zout.writestr(info, t.shape_bytes(t.unbounded_plane_face()) if info.filename.endswith(".bin") else data)
    mgr = CorvathHost()
    assert PS.load_project(str(damaged), mgr)
    assert same_model(model(mgr), model(src))
    assert same_model(model(saved_and_loaded(mgr, tmp_path / "again.vrex")), model(src))


# ---- a stopped load is a failed load ----

@pytest.fixture(scope="module")
def project_with_parts(tmp_path_factory):
    """A box, a real part whose read takes a while, and a small import."""
    d = tmp_path_factory.mktemp("stopped")
    src = CorvathHost()
    src.create_shape(ShapeType.BOX, q.BoxProperties(), name="Box")
    assert src.import_shape(str(REAL / "occt__linkrods.step"), name="Rods") is not None
    src.import_shape(step_file(d), name="Small")
    path = d / "parts.vrex"
    assert PS.save_project(str(path), src)
    # As another writer's file has them: STEP entries only.
    step_only = d / "step-only.vrex"
    shutil.copyfile(path, step_only)
    step_entries_only(step_only)
    return {".bin": path, ".step": step_only}, model(src)


class CancellingHost(CorvathHost):
    """Cancels the imports in progress, over and over, while any of its
    progress scopes is open."""

    @contextlib.contextmanager
    def _operation(self, message):
        done = threading.Event()

        def cancel():
            while not done.wait(0.01):
                Drulen.cancel_imports()
        thread = threading.Thread(target=cancel)
        thread.start()
        try:
            yield
        finally:
            done.set()
            thread.join()


class SwallowingHost(CorvathHost):
    """A progress scope that swallows what the step raises."""

    def _operation(self, message):
        log = self.log

        class Scope:
            def __enter__(self):
                log.append(("enter", message))

            def __exit__(self, *exc):
                log.append(("exit", message))
                return True
        return Scope()


LATE = "the import took longer than its deadline of 1e-06 s"
# (host, deadline, why, the entry read)
STOPS = {
    "cancel": (CancellingHost, None, "the import was cancelled", ".bin"),
    "deadline": (CorvathHost, 1e-6, LATE, ".bin"),
    "deadline, scope swallows": (SwallowingHost, 1e-6, LATE, ".bin"),
    "cancel, STEP entries": (CancellingHost, None, "the import was cancelled", ".step"),
    "deadline, scope swallows, STEP entries": (SwallowingHost, 1e-6, LATE, ".step"),
}


@pytest.mark.parametrize("stop", sorted(STOPS))
def test_a_load_stopped_by_a_cancel_or_the_deadline_fails_whole_and_changes_nothing(
        project_with_parts, tmp_path, tmpdir_env, capture_logs, stop):
    paths, saved = project_with_parts
    host_class, deadline, why, entry = STOPS[stop]
    path = paths[entry]
    mgr = host_class()
    mgr.create_shape(ShapeType.SPHERE, q.SphereProperties(radius=2.0), name="Mine")
    held, history = model(mgr), [c.description for c in mgr._undo_stack]
    mgr.log.clear()
    capture_logs.clear()
    if deadline is not None:
        Drulen.set_import_deadline(deadline)
    try:
        ok = PS.load_project(str(path), mgr)
    finally:
        Drulen.set_import_deadline(None)
    assert ok is False
    assert same_model(model(mgr), held)
    assert [c.description for c in mgr._undo_stack] == history
    # The failure names the shape and its entry, not a temporary file, and
    # no import is reported failed on the way.
    errors = [r.getMessage() for r in capture_logs.records if r.name == "root" and r.levelname == "ERROR"]
    assert len(errors) == 1
    assert errors[0].startswith(f"Failed to load project '{path}': reading 'Rods' from 'shapes/imported_")
    assert errors[0].endswith(f"{entry}' was stopped: {why}")
    # The host hears that the load was stopped, once the model is back (the
    # last hook), and no import is reported failed on the way.
    assert [e for e in mgr.log if e[0] == "failed"] == [("failed", "Load Project", errors[0])]
    assert mgr.log[-1][0] == "failed"
    if host_class is not CancellingHost:
        # One read, the one stopped: not another of the same shape's entries.
        assert [e for e in mgr.log if e[0] == "enter"] == [("enter", "Importing file...")]
    assert os.listdir(tmpdir_env) == []
    # Nothing stops the next load.
    again = CorvathHost()
    assert PS.load_project(str(path), again)
    assert same_model(model(again), saved)


def test_a_stopped_load_whose_failure_hook_raises_still_fails_whole(project_with_parts, capture_logs):
    class Raising(CorvathHost):
        def _notify_operation_failed(self, operation, message):
            super()._notify_operation_failed(operation, message)
            raise RuntimeError("the host's dialog broke")

    paths, _ = project_with_parts
    mgr = Raising()
    mgr.create_shape(ShapeType.SPHERE, q.SphereProperties(radius=2.0), name="Mine")
    held, history = model(mgr), [c.description for c in mgr._undo_stack]
    capture_logs.clear()
    Drulen.set_import_deadline(1e-6)
    try:
        assert PS.load_project(str(paths[".bin"]), mgr) is False
    finally:
        Drulen.set_import_deadline(None)
    assert same_model(model(mgr), held) and [c.description for c in mgr._undo_stack] == history
    errors = [r.getMessage() for r in capture_logs.records if r.name == "root" and r.levelname == "ERROR"]
    assert errors[0].startswith(f"Failed to load project '{paths['.bin']}': reading 'Rods' from")
    assert errors[1:] == ["A hook failed after a stopped load: the host's dialog broke"]
    assert [e[:2] for e in mgr.log if e[0] == "failed"] == [("failed", "Load Project")]


# (host, deadline, the failure hook's message after the file name)
IMPORT_STOPS = {
    "cancel": (CancellingHost, None, ": the import was cancelled."),
    "deadline": (CorvathHost, 1e-6, f": {LATE}."),
    "deadline, scope swallows": (SwallowingHost, 1e-6, f": {LATE}."),
}


@pytest.mark.parametrize("stop", sorted(IMPORT_STOPS))
def test_an_import_stopped_by_a_cancel_or_the_deadline_says_so_and_changes_nothing(capture_logs, stop):
    host_class, deadline, said = IMPORT_STOPS[stop]
    rods = str(REAL / "occt__linkrods.step")
    mgr = host_class()
    mgr.create_shape(ShapeType.SPHERE, q.SphereProperties(radius=2.0), name="Mine")
    held, history = model(mgr), [c.description for c in mgr._undo_stack]
    mgr.log.clear()
    if deadline is not None:
        Drulen.set_import_deadline(deadline)
    try:
        assert mgr.import_shape(rods) is None
    finally:
        Drulen.set_import_deadline(None)
    assert [e for e in mgr.log if e[0] == "failed"] == [("failed", "Import File", f"Could not import '{rods}'{said}")]
    assert [e[0] for e in mgr.log if e[0] not in ("enter", "exit")] == ["failed"]
    assert same_model(model(mgr), held)
    assert [c.description for c in mgr._undo_stack] == history
    # A file that cannot be read is still reported as one, and the next
    # import is not stopped.
    mgr = CorvathHost()
    assert mgr.import_shape(rods + ".missing.step") is None
    assert mgr.log[-1] == ("failed", "Import File", f"Could not import '{rods}.missing.step'. The file may be "
                                                    "missing, corrupt, or in an unsupported format.")
    assert CorvathHost().import_shape(rods) is not None


# ---- the same bytes read the same ----

def _clean_union():
    """The undamaged export the damaged file was made from."""
    text = (DATA / "iges_union_damaged_knots.igs").read_text()
    return text.replace("1.13298113201.132981132,", "1.132981132,1.132981132,", 1)


def test_a_file_reads_the_same_whatever_the_reader_read_before(tmp_path):
    # A union of a box and a sphere of radius 6 with one knot value damaged:
    # a reader that had read the undamaged file before lost the sphere's
    # side of it (box from x = -5 instead of -6), through either entry point.
    damaged = str(DATA / "iges_union_damaged_knots.igs")
    clean = tmp_path / "clean.igs"
    clean.write_text(_clean_union())
    for pid in t.reader_idle_pids():
        os.kill(pid, signal.SIGKILL)
    time.sleep(0.05)
    first = measure(Drulen.import_file(damaged))
    assert first[2][0] == pytest.approx(-6.0)
    for _ in range(2):
        assert Drulen.import_file(str(clean)) is not None
        assert measure(Drulen.import_file(damaged)) == first
        assert measure(CorvathHost().import_shape(damaged).shape) == first


# ---- a record edited in place and refused does not poison the save ----

def _update(mgr, sid):
    """update_shape(sid, ms.properties), as a property panel calls it; a
    kernel error counts as a refusal."""
    try:
        return mgr.update_shape(sid, mgr.get_shape(sid).properties)
    except k.KernelError:
        return None


def _box(mgr):
    return mgr.create_shape(ShapeType.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0), name="B").shape_id


def _imported(mgr, tmp_path):
    return mgr.import_shape(step_file(tmp_path), name="P", properties=q.ImportedProperties(
        translation=q.Translation(x=100.0))).shape_id


def _fillet(mgr):
    return mgr.fillet_shape(_box(mgr), q.FilletProperties(fillet_radius=1.0))


def _union_part(mgr):
    """A box that is the first input of a union (a hidden component)."""
    a, b = _box(mgr), _box(mgr)
    mgr.update_shape(b, q.BoxProperties(width=10.0, height=10.0, depth=10.0, translation=q.Translation(x=5.0)))
    mgr.union_shapes([a, b])
    return a


def _set(field, value):
    return lambda rec: setattr(rec, field, value)


def _move(x):
    return lambda rec: setattr(rec, "translation", q.Translation(x=x))


# (case, make the shape -> id, the panel's edit of ms.properties, whether it
# calls update_shape, whether the update is refused, the shape's volume and
# x-minimum after)
EDITS = [
    ("box width NaN", _box, _set("width", float("nan")), True, True, 1000.0, -5.0),
    ("box width 0", _box, _set("width", 0.0), True, True, 1000.0, -5.0),
    ("box width 50, no update", _box, _set("width", 50.0), False, False, 1000.0, -5.0),
    ("box width 20", _box, _set("width", 20.0), True, False, 2000.0, -10.0),
    ("import moved to 40", _imported, _move(40.0), True, False, 6000.0, 35.0),
    ("import moved NaN", _imported, _move(float("nan")), True, True, 6000.0, 95.0),
    ("fillet radius 50", _fillet, _set("fillet_radius", 50.0), True, True, None, -5.0),
    ("union input width 0", _union_part, _set("width", 0.0), True, True, None, -5.0),
    ("union input width 20", _union_part, _set("width", 20.0), True, False, None, -10.0),
]


@pytest.mark.parametrize("case", [e[0] for e in EDITS])
def test_a_record_edited_in_place_saves_what_the_model_holds(tmp_path, tmpdir_env, case):
    _, make, edit, update, refused, volume, xmin = next(e for e in EDITS if e[0] == case)
    mgr = CorvathHost()
    sid = make(mgr) if make is not _imported else make(mgr, tmp_path)
    ms = mgr.get_shape(sid)
    top = ms if ms.parent_id is None else mgr.get_shape(ms.parent_id)
    was = ms.properties.to_dict()
    undo_depth = len(mgr._undo_stack)
    edit(ms.properties)
    if update:
        result = _update(mgr, sid)
        assert (result is None) == refused
    if refused:
        # The registered record is as its shape was built.
        assert ms.properties.to_dict() == was
        assert len(mgr._undo_stack) == undo_depth
    if volume is not None:
        assert k.volume(top.shape) == pytest.approx(volume)
    assert k.bounding_box(ms.shape)[0] == pytest.approx(xmin)
    held = model(mgr)
    back = saved_and_loaded(mgr, tmp_path / "p.vrex")
    assert same_model(model(back), held)
    # The file rebuilds the shape the model held, and once more.
    assert same_model(model(saved_and_loaded(back, tmp_path / "q.vrex")), held)
    if update and not refused:
        # The undo restores the values the old shape was built from.
        mgr.undo()
        assert ms.properties.to_dict() == was
        assert k.bounding_box(ms.shape)[0] == pytest.approx(-5.0 if make is not _imported else 95.0)


def _union_of_boxes(mgr):
    a = _union_part(mgr)
    return a, mgr.get_shape(a).parent_id


def _filleted_box(mgr):
    f = _fillet(mgr)
    return mgr.get_shape(f).components[0].shape_id, f


# (case, make -> (input id, holder id), the panel's edit of the holder's
# record, left without an update)
HOLDER_EDITS = [
    ("union moved in place", _union_of_boxes, _move(30.0)),
    ("fillet radius in place", _filleted_box, _set("fillet_radius", 3.0)),
]


@pytest.mark.parametrize("case", [e[0] for e in HOLDER_EDITS])
def test_a_holder_is_recomputed_from_what_it_was_built_from(tmp_path, tmpdir_env, case):
    # A record changed in place without an update is not read when an edit
    # of an input recomputes its holder: what the holder then holds is what
    # its saved record rebuilds.
    _, make, edit = next(e for e in HOLDER_EDITS if e[0] == case)
    mgr = CorvathHost()
    part, holder = make(mgr)
    edit(mgr.get_shape(holder).properties)
    assert mgr.update_shape(part, q.BoxProperties(width=12.0, height=10.0, depth=10.0)) is not None
    held = model(mgr)
    assert k.bounding_box(mgr.get_shape(holder).shape)[0] == pytest.approx(-6.0)
    assert same_model(model(saved_and_loaded(mgr, tmp_path / "p.vrex")), held)


def test_the_sketch_manager_records_an_edit_made_in_place_as_given():
    # Its undo restores the values the old shape was built from, its redo
    # those of the edit.
    from manager_fixtures import TessikHost
    sketch = TessikHost("plane_1")
    ms = sketch.create_rectangle(0, 0)
    width = ms.properties.width
    ms.properties.width = width + 10.0
    assert sketch.update_shape(ms.shape_id, ms.properties)
    edited = k.bounding_box(ms.shape)
    sketch.undo()
    assert sketch.get_shape(ms.shape_id).properties.width == width
    sketch.redo()
    assert sketch.get_shape(ms.shape_id).properties.width == width + 10.0
    assert k.bounding_box(sketch.get_shape(ms.shape_id).shape) == pytest.approx(edited)
