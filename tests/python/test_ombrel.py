"""Project files: the container, the exact text of project.json, and saving."""

import contextlib
import json
import logging
import math
import pathlib
import zipfile
import zlib

import pytest

from manager_fixtures import CorvathHost as Host
from ombrel_fixtures import fill_every_kind, listing, step_file
from nimbal import kernel as k
from nimbal.enums import ShapeType, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services import hathel
from nimbal.services.drulen import Drulen
from nimbal.services.ombrel import ProjectSerializer

T = ShapeType


def description(path):
    with zipfile.ZipFile(path) as zf:
        return zf.read("project.json").decode("ascii")


def test_empty_registry_gives_the_four_line_description(tmp_path):
    path = str(tmp_path / "empty.vrex")
    assert ProjectSerializer.save_project(path, CoreCorvath()) is True
    with zipfile.ZipFile(path) as zf:
        infos = zf.infolist()
        assert [i.filename for i in infos] == ["project.json"]
        assert infos[0].compress_type == zipfile.ZIP_DEFLATED
        assert zf.read("project.json") == b'{\n  "version": "1.0",\n  "shapes": []\n}'
    assert ProjectSerializer.FORMAT_VERSION == "1.0"


def test_version_is_read_through_the_class(tmp_path):
    class Newer(ProjectSerializer):
        FORMAT_VERSION = "2.5"

    path = str(tmp_path / "v.vrex")
    assert Newer.save_project(path, CoreCorvath())
    assert json.loads(description(path))["version"] == "2.5"


def strict_json(text):
    """The text parsed as JSON proper: NaN and infinities are refused."""
    def refuse(token):
        raise ValueError(f"{token} is not JSON")
    return json.loads(text, parse_constant=refuse)


def test_text_is_what_the_host_json_writer_gives(tmp_path):
    """Floats in their shortest form, ASCII escapes and key order, byte for
    byte against json.dumps(indent=2)."""
    mgr = CoreCorvath()
    odd = [0.1, 1e16, 1e15, 1.5e-5, 0.0001, -0.0, 5e-324, 1.7976931348623157e308, 123456789.125, 2.0 / 3.0,
           -1e-300, 1e300]
    # Places within the model's size box, the largest numbers in a normal
    # and an angle, which it does not bound.
    props = q.PlaneProperties(origin_x=odd[0], origin_y=odd[3], origin_z=odd[4], normal_x=odd[1],
                              normal_y=odd[2], normal_z=odd[7], translation=q.Translation(x=odd[5], y=odd[6], z=odd[9]),
                              rotation=q.Rotation(x=odd[8], y=odd[10], z=odd[11]), source="cust\"om\\",
                              source_face_id="tab\tnew\nline\x01\x7f")
    name = "Ebene \u00e9 \u4e2d \U0001f600 end"
    mgr.restore_plane("plane_0001", props, (0.25, 1.0, 1e-7), name)
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=1.5), (1.0, 0.0, 0.0), "B")
    path = str(tmp_path / "odd.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    expected = {"version": "1.0", "shapes": [
        {"shape_id": "plane_0001", "shape_type": "plane", "name": name, "color": [0.25, 1.0, 1e-7],
         "properties": props.to_dict(), "parent_id": None},
        {"shape_id": box.shape_id, "shape_type": "box", "name": "B", "color": [1.0, 0.0, 0.0],
         "properties": box.properties.to_dict(), "parent_id": None},
    ]}
    text = description(path)
    assert text == json.dumps(expected, indent=2)
    assert strict_json(text) == expected and "\\ud83d\\ude00" in text


def test_a_colour_beyond_0_to_1_is_written_as_the_view_shows_it(tmp_path):
    """The manager keeps a colour as given; the file holds three numbers from
    0 to 1, as the view draws them (beyond: the nearest bound; NaN: 0), so
    every reader of JSON reads it."""
    mgr = Host()
    given = {"Bytes": (255.0, 0.0, 128.0), "Odd": (math.nan, -1.0, math.inf), "Low": (-math.inf, 0.5, -0.0)}
    shown = {"Bytes": [1.0, 0.0, 1.0], "Odd": [0.0, 0.0, 1.0], "Low": [0.0, 0.5, 0.0]}
    for name, color in given.items():
        mgr.create_shape(T.BOX, q.BoxProperties(), color, name)
    plane = mgr.create_plane_from_standard(StandardPlane.XY, (2.0, math.nan, 0.5), "P")
    sketch = mgr.create_sketch(plane.shape_id)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0, 0, 5, 5)
    mgr.commit_sketch(sketch.shape_id, tessik)
    mgr.update_shape_color(mgr.get_shape(sketch.shape_id).components[0].shape_id, (math.inf, 0.25, 3.0))
    path = str(tmp_path / "colours.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    doc = strict_json(description(path))
    colours = {s["name"]: s["color"] for s in doc["shapes"]}
    assert colours == {**shown, "P": [1.0, 0.0, 0.5], sketch.name: list(sketch.color)}
    (element,) = next(s for s in doc["shapes"] if s["name"] == sketch.name)["components"]
    assert element["color"] == [1.0, 0.25, 1.0]
    # The registry keeps what was given; a load gives what the file holds.
    assert mgr.get_shape(mgr.get_all_shape_ids()[0]).color == (255.0, 0.0, 128.0)
    back = CoreCorvath()
    assert ProjectSerializer.load_project(path, back)
    loaded = {back.get_shape(i).name: list(back.get_shape(i).color) for i in back.get_all_shape_ids()}
    assert {n: loaded[n] for n in shown} == shown


def test_a_record_holding_a_number_json_has_not_is_refused_by_name(tmp_path, caplog):
    """JSON has no NaN or infinity: the save names the shape and the field
    and leaves the file as it was, rather than write what other readers
    refuse."""
    path = tmp_path / "refused.vrex"
    path.write_bytes(b"before")
    cases = []
    mgr = CoreCorvath()
    mgr.create_shape(T.BOX, q.BoxProperties(), name="Fine")
    mgr.restore_plane("plane_0001", q.PlaneProperties(rotation=q.Rotation(y=math.nan)), (0.5, 0.5, 0.5), "Odd")
    cases.append((mgr, "the properties of 'Odd' hold rotation.y = nan"))
    mgr = CoreCorvath()
    mgr.create_shape(T.RECTANGLE, q.RectangleProperties(local_u=-math.inf), name="Rect")
    cases.append((mgr, "the properties of 'Rect' hold local_u = -inf"))
    # A sketch whose plane was removed carries the plane's record.
    mgr = CoreCorvath()
    mgr.restore_plane("plane_0002", q.PlaneProperties(origin_z=math.inf), (0.5, 0.5, 0.5), "Far")
    mgr.create_sketch("plane_0002", name="S")
    assert mgr.remove_shape("plane_0002")
    cases.append((mgr, "the plane properties of 'S' hold origin_z = inf"))
    for mgr, why in cases:
        caplog.clear()
        with caplog.at_level(logging.ERROR):
            assert ProjectSerializer.save_project(str(path), mgr) is False
        assert [r.getMessage() for r in caplog.records] == [
            f"Failed to save project '{path}': {why}, which JSON cannot hold"]
        assert path.read_bytes() == b"before"


def test_entries_are_deflated_at_the_default_level(tmp_path):
    """zlib's default level, as the host's zipfile uses it (not the best
    compression, which costs several times the time on a large project)."""
    mgr = CoreCorvath()
    for i in range(300):
        mgr.create_shape(T.BOX, q.BoxProperties(translation=q.Translation(x=i * 60.0)))
    mgr.import_shape(step_file(tmp_path))
    path = str(tmp_path / "many.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    with zipfile.ZipFile(path) as zf:
        for info in zf.infolist():
            # the writer's deflate runs with zlib's largest memory level,
            # whose output can differ by a byte from the default one's
            deflate = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 9)
            data = zf.read(info)
            assert (info.compress_type, info.compress_size) == (
                zipfile.ZIP_DEFLATED, len(deflate.compress(data) + deflate.flush())), info.filename


def test_entries_follow_a_depth_first_walk(tmp_path):
    mgr = CoreCorvath()
    src = step_file(tmp_path)
    a = mgr.import_shape(src, name="A")
    box = mgr.create_shape(T.BOX, q.BoxProperties())
    b = mgr.import_shape(src, name="B")
    uid = mgr.union_shapes([box.shape_id, b.shape_id])
    c = mgr.import_shape(src, name="C")
    path = str(tmp_path / "order.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    with zipfile.ZipFile(path) as zf:
        # Each STEP entry is followed by its lossless native copy.
        assert zf.namelist() == ["project.json"] + [f"shapes/{s.shape_id}{x}" for s in (a, b, c)
                                                    for x in (".step", ".bin")]
        assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in zf.infolist())
        assert all(d.startswith(b"ISO-10303-21") for d in map(zf.read, zf.namelist()[1::2]))
        data = json.loads(zf.read("project.json"))
    shapes = data["shapes"]
    assert [s["shape_id"] for s in shapes] == [a.shape_id, uid, c.shape_id]
    union = shapes[1]
    assert [x["shape_id"] for x in union["components"]] == [box.shape_id, b.shape_id]
    assert all(x["parent_id"] == uid for x in union["components"])
    assert union["components"][1]["step_file"] == f"shapes/{b.shape_id}.step"
    assert "step_file" not in union and "components" not in shapes[0]
    assert shapes[0]["step_file"] == f"shapes/{a.shape_id}.step"


def test_keys_by_kind(tmp_path):
    mgr = CoreCorvath()
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    sketch = mgr.create_sketch(plane.shape_id)
    box = mgr.create_shape(T.BOX, q.BoxProperties())
    path = str(tmp_path / "kinds.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    shapes = {s["shape_id"]: s for s in json.loads(description(path))["shapes"]}
    keys = ["shape_id", "shape_type", "name", "color", "properties", "parent_id"]
    assert list(shapes[plane.shape_id]) == keys
    assert list(shapes[box.shape_id]) == keys
    assert list(shapes[sketch.shape_id]) == keys + ["components"]
    assert shapes[sketch.shape_id]["components"] == []


def test_every_kind_saves_without_touching_the_manager(tmp_path):
    mgr = Host()
    fill_every_kind(mgr, tmp_path)
    ids, depth = mgr.get_all_shape_ids(), mgr.undo_depth()
    mgr.log.clear()
    path = tmp_path / "all.vrex"
    assert ProjectSerializer.save_project(path, mgr)  # a path object serves too
    assert mgr.get_all_shape_ids() == ids and mgr.undo_depth() == depth
    # One progress scope per exported shape, and no hook.
    assert mgr.events() == [("enter", "Exporting to STEP..."), ("exit", "Exporting to STEP...")]
    data = json.loads(description(path))
    assert [s["shape_id"] for s in data["shapes"]] == ids
    assert all(s["parent_id"] is None for s in data["shapes"])


class _NoExport:
    """A kernel service whose STEP export reports failure."""

    def __init__(self):
        self.real = Drulen()

    def __getattr__(self, name):
        return getattr(self.real, name)

    def export_shapes_to_step(self, shapes, filename):
        return False


@pytest.mark.parametrize("nesting", ["top level", "in a union", "in a fillet of a union"])
def test_export_reporting_false_fails_the_save_and_keeps_the_file(tmp_path, tmpdir_env, capture_logs, nesting):
    mgr = CoreCorvath(_NoExport())
    mgr.create_shape(T.SPHERE, q.SphereProperties())
    imp = mgr.import_shape(step_file(tmp_path), name="Bracket")
    if nesting != "top level":
        box = mgr.create_shape(T.BOX, q.BoxProperties(width=5.0, height=5.0, depth=50.0))
        top = mgr.union_shapes([box.shape_id, imp.shape_id])
        if nesting == "in a fillet of a union":
            mgr.fillet_shape(top, q.FilletProperties(fillet_radius=0.5, edge_indices=[0]))
    path = tmp_path / "noexport.vrex"
    before = b"PK previous project, kept byte for byte"
    path.write_bytes(before)
    capture_logs.clear()
    assert ProjectSerializer.save_project(str(path), mgr) is False
    assert path.read_bytes() == before
    assert capture_logs.messages == [
        f"Failed to save project '{path}': could not export the geometry of 'Bracket' ({imp.shape_id}) to STEP"]
    assert listing(tmpdir_env) == []
    assert listing(tmp_path) == ["noexport.vrex", "part.step", "tmp"]


def test_save_through_a_symbolic_link_writes_its_target(tmp_path):
    mgr = CoreCorvath()
    mgr.create_shape(T.BOX, q.BoxProperties(width=3.0, height=4.0, depth=5.0))
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "p.vrex"
    target.write_bytes(b"old")
    target.chmod(0o640)
    hop = tmp_path / "hop.vrex"
    hop.symlink_to("real/p.vrex")  # relative, resolved beside the link
    link = tmp_path / "link.vrex"
    link.symlink_to(hop)  # a chain of two links
    dangling = tmp_path / "dangling.vrex"
    dangling.symlink_to(tmp_path / "real" / "new.vrex")
    for path, written in [(link, target), (dangling, tmp_path / "real" / "new.vrex")]:
        assert ProjectSerializer.save_project(str(path), mgr) is True
        assert path.is_symlink()
        assert json.loads(description(written))["shapes"][0]["properties"]["width"] == 3.0
    assert hop.is_symlink() and (target.stat().st_mode & 0o777) == 0o640
    assert sorted(p.name for p in (tmp_path / "real").iterdir()) == ["new.vrex", "p.vrex"]


def _chain_of_arrays(mgr, depth):
    top = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=1.0, depth=1.0)).shape_id
    for _ in range(depth):
        top = mgr.create_shape_array(top, q.ArrayProperties(count_x=1))
    return top


def _deep(mgr):
    return {"top": _chain_of_arrays(mgr, 500)}


def _arrays(mgr):
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=1.0, depth=1.0))
    inner = mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=400, count_y=125, spacing_x=2.0,
                                                                    spacing_y=2.0))
    return {"inner": inner, "outer": mgr.create_shape_array(inner, q.ArrayProperties(count_x=2, spacing_z=2.0))}


def _arrays_undone_and_redone(mgr):
    made = _arrays(mgr)
    for _ in range(3):
        mgr.undo()
    for _ in range(3):
        mgr.redo()
    return made


def _sketch_in_an_array(mgr):
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    sk = mgr.create_sketch(plane.shape_id)
    t = CoreTessik(plane.shape_id, plane.properties)
    for i in range(3):
        t.create_rectangle(20.0 * i, 0.0, 10.0, 10.0)
    assert mgr.commit_sketch(sk.shape_id, t)
    ext = mgr.extrude_shape(sk.shape_id, q.ExtrudeProperties(depth=5.0))
    mgr.create_shape_array(ext, q.ArrayProperties(count_x=100, count_y=100, count_z=3, spacing_x=100.0,
                                                   spacing_y=100.0, spacing_z=10.0))
    t.create_circle(0.0, 50.0, 5.0)
    return {"sketch": sk.shape_id, "tessik": t}


LIMIT_CASES = [
    # (label, model at a limit, operation passing it, failure hook title, the bound)
    ("an array nested one level too deep", _deep,
     lambda m, f: m.create_shape_array(f["top"], q.ArrayProperties(count_x=1)), "Create Array", "500 levels"),
    ("a union of the deepest tree", _deep,
     lambda m, f: m.union_shapes([f["top"], m.create_shape(T.BOX, q.BoxProperties()).shape_id]),
     "Boolean Union", "500 levels"),
    ("a fillet of the deepest tree", _deep,
     lambda m, f: m.fillet_shape(f["top"], q.FilletProperties(fillet_radius=0.1, edge_indices=[0])),
     "Apply Fillet", "500 levels"),
    ("an array of an array", _arrays,
     lambda m, f: m.create_shape_array(f["outer"], q.ArrayProperties(count_x=2)), "Create Array", "100000 shapes"),
    ("an inner array's new counts", _arrays,
     lambda m, f: m.update_shape(f["inner"], q.ArrayProperties(count_x=400, count_y=126)),
     "Update Shape", "100000 shapes"),
    ("a sketch commit inside an array", _sketch_in_an_array,
     lambda m, f: m.commit_sketch(f["sketch"], f["tessik"]) or None, "Commit Sketch", "100000 shapes"),
    ("a new box beside the most a model builds", _arrays,
     lambda m, f: m.create_shape(T.BOX, q.BoxProperties()), "Create Box", "100000 shapes"),
    ("a new box beside arrays undone and redone", _arrays_undone_and_redone,
     lambda m, f: m.create_shape(T.BOX, q.BoxProperties()), "Create Box", "100000 shapes"),
]


@pytest.mark.parametrize("label, make, op, title, bound", LIMIT_CASES, ids=[c[0] for c in LIMIT_CASES])
def test_the_manager_builds_only_what_a_project_file_holds(tmp_path, label, make, op, title, bound):
    mgr = Host()
    fixture = make(mgr)
    state = [(i, ms.name, ms.parent_id, ms.properties.to_dict(), [c.shape_id for c in ms.components])
             for i, ms in mgr._shapes.items()]
    last = mgr._undo_stack[-1]
    mgr.log.clear()
    assert op(mgr, fixture) is None
    failures = [e for e in mgr.log if e[0] == "failed"]
    assert failures == [("failed", title, f"The model would {'nest shapes deeper than' if 'levels' in bound else 'build more than'} "
                                          f"{bound}, more than a project file can hold.")]
    # Nothing changed but a helper shape an operation made before (a box).
    after = [(i, ms.name, ms.parent_id, ms.properties.to_dict(), [c.shape_id for c in ms.components])
             for i, ms in mgr._shapes.items()]
    assert after[:len(state)] == state and mgr._undo_stack[-1 - (len(after) - len(state))] is last
    # What the manager holds at the limit is saved and loaded.
    path = str(tmp_path / "limit.vrex")
    assert ProjectSerializer.save_project(path, mgr)
    back = CoreCorvath()
    assert ProjectSerializer.load_project(path, back)
    assert len(back._shapes) == len(mgr._shapes)


def _half_the_copies(mgr):
    """An array of 50,000 copies of a box, a sphere and a box beside it:
    half of what a model may build."""
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=1.0, depth=1.0))
    arr = mgr.get_shape(mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=400, count_y=125)))
    return arr, mgr.create_shape(T.SPHERE, q.SphereProperties()), mgr.create_shape(T.BOX, q.BoxProperties())


def _set_count(arr, other, spare):
    arr.properties.count_x = 800


def _new_record(arr, other, spare):
    arr.properties = q.ArrayProperties(count_x=800, count_y=125)


def _listed_twice(arr, other, spare):
    arr.components.append(arr.components[0])  # the box is built 100,000 times


def _spare_made_a_union(arr, other, spare):
    # A box becomes a union of two arrays of 50,000 copies: the list given
    # whole, then the type.
    spare.components = [arr.components[0], arr.components[0]]
    spare.properties = q.ArrayProperties(count_x=400, count_y=125)
    spare.shape_type = T.ARRAY


HOST_EDITS = [
    # (label, the host's edit of a registered model, whether it passes the limit)
    ("an array's count set in place", _set_count, True),
    ("an array given a new record", _new_record, True),
    ("a component appended to an array", _listed_twice, True),
    ("a box's components, record and type set", _spare_made_a_union, True),
    ("a hidden component made top-level", lambda arr, other, spare: setattr(arr.components[0], "parent_id", None),
     False),
    ("a component list emptied", lambda arr, other, spare: arr.components.clear(), False),
]


@pytest.mark.parametrize("label, edit, over", HOST_EDITS, ids=[c[0] for c in HOST_EDITS])
def test_the_limits_count_what_the_host_changed_in_the_model(label, edit, over):
    """The model's counts are kept as the manager changes the model; what the
    host writes into its shapes and records is counted too."""
    import _nimbal_testing
    mgr = Host()
    arr, other, spare = _half_the_copies(mgr)
    mgr.create_shape(T.BOX, q.BoxProperties())  # counted before the edit
    edit(arr, other, spare)
    kept, afresh = _nimbal_testing.model_counts(mgr)
    assert kept == afresh
    mgr.log.clear()
    made = mgr.create_shape(T.BOX, q.BoxProperties())
    failures = [e for e in mgr.log if e[0] == "failed"]
    if over:
        assert made is None and failures == [
            ("failed", "Create Box", "The model would build more than 100000 shapes, more than a project file can hold.")]
    else:
        assert made is not None and failures == []


def _inner_array(mgr):
    """A union holding an array of a box beside a sphere."""
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=1.0, depth=1.0))
    arr = mgr.get_shape(mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=4, count_y=5)))
    other, spare = mgr.create_shape(T.SPHERE, q.SphereProperties()), mgr.create_shape(T.BOX, q.BoxProperties())
    union = mgr.union_shapes([arr.shape_id, other.shape_id])
    return {"union": union, "inner": arr.shape_id, "spare": spare.shape_id}


def _sketch_in_a_union(mgr):
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    sk = mgr.create_sketch(plane.shape_id)
    t = CoreTessik(plane.shape_id, plane.properties)
    t.create_rectangle(0.0, 0.0, 10.0, 10.0)
    assert mgr.commit_sketch(sk.shape_id, t)
    ext = mgr.extrude_shape(sk.shape_id, q.ExtrudeProperties(depth=5.0))
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=3.0, height=3.0, depth=30.0))
    union = mgr.union_shapes([ext, box.shape_id])
    t.create_circle(30.0, 30.0, 4.0)
    return {"union": union, "sketch": sk.shape_id, "tessik": t}


def _failed_load(mgr, f, tmp_path):
    bad = tmp_path / "bad.vrex"
    with zipfile.ZipFile(bad, "w") as zf:
        zf.writestr("project.json", json.dumps({"version": "1.0", "shapes": [
            {"shape_type": "box", "name": "B", "color": [1, 1, 1], "properties": {}},
            {"shape_type": "union", "name": "U", "color": [1, 1, 1], "components": "not a list"}]}))
    assert ProjectSerializer.load_project(str(bad), mgr) is False


def _snapshot_listing_the_spare(mgr, f, tmp_path):
    snap = mgr._snapshot(f["union"])
    snap.component_ids.append(f["spare"])  # a top-level box listed too, its parent left as it was
    mgr._restore_from_snapshot(f["union"], snap)


MANAGER_PATHS = [
    # (label, model, the manager's operations on it)
    ("an inner array's counts updated, undone and redone", _inner_array,
     lambda m, f, _: [m.update_shape(f["inner"], q.ArrayProperties(count_x=6, count_y=5)), m.undo(), m.redo()]),
    ("a union decomposed and the decomposition undone", _inner_array,
     lambda m, f, _: [m.decompose_shape(f["union"]), m.undo(), m.redo(), m.undo()]),
    ("a union removed, undone, everything cleared and undone", _inner_array,
     lambda m, f, _: [m.remove_shape(f["union"]), m.undo(), m.clear_all(), m.undo()]),
    ("a split to faces and its undo", _inner_array,
     lambda m, f, _: [m.split_to_faces(f["spare"]), m.undo(), m.redo()]),
    ("a sketch inside a union committed again, undone", _sketch_in_a_union,
     lambda m, f, _: [m.commit_sketch(f["sketch"], f["tessik"]), m.undo(), m.redo()]),
    ("a failed load put back", _inner_array, _failed_load),
    ("a snapshot restored that lists a top-level shape", _inner_array, _snapshot_listing_the_spare),
]


@pytest.mark.parametrize("label, make, ops", MANAGER_PATHS, ids=[c[0] for c in MANAGER_PATHS])
def test_the_limits_counts_follow_every_change_the_manager_makes(tmp_path, label, make, ops):
    import _nimbal_testing
    mgr = Host()
    fixture = make(mgr)
    assert _nimbal_testing.model_counts(mgr)[0] == _nimbal_testing.model_counts(mgr)[1]
    ops(mgr, fixture, tmp_path)
    kept, afresh = _nimbal_testing.model_counts(mgr)
    assert kept == afresh
    # One more box is built and counted like the others.
    assert mgr.create_shape(T.BOX, q.BoxProperties()) is not None
    after = _nimbal_testing.model_counts(mgr)
    assert after[0] == after[1] == (afresh[0] + 1, afresh[1] + 1, afresh[2])


def test_a_split_to_more_faces_than_a_model_holds_is_refused():
    mgr = Host()
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=1.0, depth=1.0))
    arr = mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=170, count_y=100, spacing_x=2.0,
                                                                  spacing_y=2.0))
    mgr.log.clear()
    assert mgr.split_to_faces(arr) == []
    assert [e for e in mgr.log if e[0] == "failed"] == [
        ("failed", "Split to Faces", "The model would hold more than 100000 shapes, more than a project file can hold.")]
    assert mgr.get_all_shape_ids() == [arr] and len(mgr._shapes) == 2


def test_a_save_refuses_what_its_load_would_refuse(tmp_path, capture_logs):
    """The save checks the load's bounds: a file it reports as written is
    one the load reads back."""
    mgr = CoreCorvath()
    box = mgr.create_shape(T.BOX, q.BoxProperties())
    arr = mgr.get_shape(mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=2)))
    outer = mgr.get_shape(mgr.create_shape_array(arr.shape_id, q.ArrayProperties(count_x=2)))
    # Records changed in place without an update are written as their shapes
    # were built; a state the host applies is what the model then holds.
    arr.properties.count_x = outer.properties.count_x = 400
    path = tmp_path / "big.vrex"
    assert ProjectSerializer.save_project(str(path), mgr) is True
    assert description(path).count('"count_x": 2') == 2
    for ms in (arr, outer):
        snap = hathel._ShapeSnapshot.from_managed(ms)
        snap.properties.count_x = 400  # what the record says is what a load builds
        mgr._apply_state({ms.shape_id: snap})
    path.write_bytes(b"previous")
    assert ProjectSerializer.save_project(str(path), mgr) is False
    assert capture_logs.messages == [f"Failed to save project '{path}': project would build more than 100000 shapes"]
    assert path.read_bytes() == b"previous"
    snap = hathel._ShapeSnapshot.from_managed(outer)
    snap.properties.count_x = 200
    mgr._apply_state({outer.shape_id: snap})
    assert ProjectSerializer.save_project(str(path), mgr) is True


def test_deep_models_save_and_load(tmp_path):
    """Both managers nest shapes without a limit of their own; a chain far
    deeper than a recursive walk could take saves, and loads back whole."""
    mgr = CoreCorvath()
    sid = mgr.create_shape(T.BOX, q.BoxProperties(width=1.0, height=2.0, depth=3.0)).shape_id
    for _ in range(450):
        sid = mgr.create_shape_array(sid, q.ArrayProperties(count_x=1, count_y=1, count_z=1))
    path = tmp_path / "deep.vrex"
    assert ProjectSerializer.save_project(str(path), mgr) is True
    text = description(path)
    assert text.count('"shape_type": "array"') == 450
    loaded = CoreCorvath()
    assert ProjectSerializer.load_project(str(path), loaded) is True
    (top,) = [loaded.get_shape(i) for i in loaded.get_all_shape_ids()]
    depth, ms = 0, top
    while ms.components:
        depth, ms = depth + 1, ms.components[0]
    assert (depth, ms.shape_type) == (450, T.BOX)
    assert k.volume(top.shape) == pytest.approx(6.0)


class _Once(Host):
    """A host whose progress scope raises once armed."""

    armed = False

    @contextlib.contextmanager
    def _operation(self, message):
        if self.armed:
            raise ValueError("disk on fire")
        yield


def test_export_that_raises_fails_the_save_and_leaves_the_file(tmp_path, tmpdir_env, capture_logs):
    mgr = _Once()
    mgr.import_shape(step_file(tmp_path))
    mgr.armed = True
    path = tmp_path / "keep.vrex"
    path.write_bytes(b"previous content")
    capture_logs.clear()
    assert ProjectSerializer.save_project(str(path), mgr) is False
    assert path.read_bytes() == b"previous content"
    msgs = [(r.name, r.levelno, r.getMessage(), r.exc_info) for r in capture_logs.records]
    assert msgs == [("root", logging.ERROR, f"Failed to save project '{path}': disk on fire", None)]
    assert listing(tmpdir_env) == []
    assert listing(tmp_path) == ["keep.vrex", "part.step", "tmp"]


@pytest.mark.parametrize("target", ["project", "project.zip", "sub dir/ünï.vrex"])
def test_path_is_used_exactly_and_nothing_is_left_beside_it(tmp_path, target):
    (tmp_path / "sub dir").mkdir()
    mgr = CoreCorvath()
    mgr.create_shape(T.BOX, q.BoxProperties())
    path = tmp_path / target
    path.write_bytes(b"old")  # replaced whole
    assert ProjectSerializer.save_project(str(path), mgr)
    assert zipfile.is_zipfile(path)
    assert listing(path.parent) == sorted(p.name for p in path.parent.iterdir())
    assert [p.name for p in path.parent.iterdir() if p.name.startswith(".")] == []


@pytest.mark.parametrize("target, why", [
    ("missing/x.vrex", "[Errno 2] No such file or directory: '{p}'"),
    ("", "[Errno 21] Is a directory: '{p}'"),
])
def test_unwritable_paths_fail_with_the_message(tmp_path, capture_logs, target, why):
    path = str(tmp_path / target) if target else str(tmp_path)
    assert ProjectSerializer.save_project(path, CoreCorvath()) is False
    assert capture_logs.messages == [f"Failed to save project '{path}': " + why.format(p=path)]
    assert [p.name for p in tmp_path.iterdir()] == []


class _Unprintable(Exception):
    def __str__(self):
        raise ValueError("no text")


class _FailingPath:
    def __fspath__(self):
        raise _Unprintable()

    def __repr__(self):
        return "failing path"


@pytest.mark.parametrize("entry", [ProjectSerializer.save_project, ProjectSerializer.load_project])
@pytest.mark.parametrize("path, why", [
    ("", "[Errno 2] No such file or directory: ''"),
    ("a\0b", "[Errno 2] No such file or directory: 'a\\x00b'"),
    (_FailingPath(), "<unprintable error>"),
])
def test_failure_texts_are_the_ones_the_host_prints(capture_logs, entry, path, why):
    assert entry(path, CoreCorvath()) is False
    verb = "save" if entry == ProjectSerializer.save_project else "load"
    assert capture_logs.messages == [f"Failed to {verb} project '{path}': {why}"]


def test_wrong_arguments_are_logged_failures(tmp_path, capture_logs):
    assert ProjectSerializer.save_project(str(tmp_path / "x.vrex"), None) is False
    assert ProjectSerializer.save_project(None, CoreCorvath()) is False
    assert capture_logs.messages[0] == (f"Failed to save project '{tmp_path / 'x.vrex'}': "
                                        "corvath must be a CoreCorvath, not 'NoneType'")
    assert capture_logs.messages[1].startswith("Failed to save project 'None': ")
    assert list(tmp_path.iterdir()) == []


def test_serialize_and_export_helpers(tmp_path, tmpdir_env):
    mgr = CoreCorvath()
    imp = mgr.import_shape(step_file(tmp_path))
    box = mgr.create_shape(T.BOX, q.BoxProperties())
    uid = mgr.union_shapes([box.shape_id, imp.shape_id])
    files = {}
    obj = ProjectSerializer._serialize_managed_shape(mgr.get_shape(uid), files, mgr)
    assert list(files) == [f"shapes/{imp.shape_id}.step", f"shapes/{imp.shape_id}.bin"]
    assert obj["components"][1]["step_file"] == f"shapes/{imp.shape_id}.step"
    data = ProjectSerializer._export_shape_to_bytes(imp, mgr)
    assert isinstance(data, bytes) and data.startswith(b"ISO-10303-21")
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    assert ProjectSerializer._export_shape_to_bytes(plane, mgr) is None
    assert listing(tmpdir_env) == []


class _ExportOnce(_NoExport):
    """A kernel service whose first STEP export works and every later one fails."""

    def __init__(self):
        super().__init__()
        self.exports = 0

    def export_shapes_to_step(self, shapes, filename):
        self.exports += 1
        return self.exports == 1 and self.real.export_shapes_to_step(shapes, filename)


def test_serialize_keeps_the_entries_made_before_a_failed_export(tmp_path, tmpdir_env):
    mgr = CoreCorvath(_ExportOnce())
    first = mgr.import_shape(step_file(tmp_path), name="First")
    second = mgr.import_shape(step_file(tmp_path), name="Second")
    uid = mgr.union_shapes([first.shape_id, second.shape_id])
    files = {"kept": b"x"}
    with pytest.raises(ValueError, match=f"could not export the geometry of 'Second' \\({second.shape_id}\\)"):
        ProjectSerializer._serialize_managed_shape(mgr.get_shape(uid), files, mgr)
    assert list(files) == ["kept", f"shapes/{first.shape_id}.step", f"shapes/{first.shape_id}.bin"]
    assert files[f"shapes/{first.shape_id}.step"].startswith(b"ISO-10303-21")
    assert listing(tmpdir_env) == []


def test_placed_import_is_stored_without_its_placement(tmp_path):
    """The entry holds the geometry as read; the record's placement is put
    back once by the load (see the load tests)."""
    mgr = CoreCorvath()
    src = step_file(tmp_path)
    imp = mgr.import_shape(src, properties=q.ImportedProperties(translation=q.Translation(x=100.0),
                                                               rotation=q.Rotation(z=90.0)))
    data = ProjectSerializer._export_shape_to_bytes(imp, mgr)
    raw = tmp_path / "raw.step"
    raw.write_bytes(data)
    as_read = k.bounding_box(Drulen().import_file(src))
    assert k.bounding_box(Drulen().import_file(str(raw))) == pytest.approx(as_read, abs=1e-6)
    assert k.bounding_box(imp.shape) != pytest.approx(as_read, abs=1e-6)


def test_a_shape_holding_itself_fails_the_save(tmp_path, capture_logs):
    mgr = CoreCorvath()
    a = mgr.create_shape(T.BOX, q.BoxProperties())
    b = mgr.create_shape(T.SPHERE, q.SphereProperties())
    u = mgr.get_shape(mgr.union_shapes([a.shape_id, b.shape_id]))
    u.components.append(u)
    path = tmp_path / "cycle.vrex"
    assert ProjectSerializer.save_project(str(path), mgr) is False
    assert capture_logs.messages == [f"Failed to save project '{path}': shapes nested too deeply (more than 500 levels)"]
    assert not path.exists()
    u.components.pop()
