"""The model's size box: lengths, radii and places the kernel handles
soundly. What lies outside is refused through the managers' failure paths
before the kernel sees it (outside it the kernel's booleans crash or spin),
whether a host gives it, a file brings it or a project file holds it. Each
case that crashed or spun before runs in a child process."""
import json
import logging
import os
import pathlib
import sys
import zipfile

import pytest

from damaged_files import run_in_child
from nimbal import kernel as k
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS

from manager_fixtures import CorvathHost

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"

MIN, MAX, FAR, ASPECT = 1e-4, 1e7, 1e8, 1e4

CRASH_OR_SPIN = r"""
import json, sys
from nimbal.enums import ShapeType as T
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q

class Host(CoreCorvath):
    failed = []
    def _notify_operation_failed(self, operation, message):
        self.failed.append((operation, message))

kind, fields = json.loads(sys.argv[1])
mgr = Host()
box = mgr.create_shape(T.BOX, q.BoxProperties(width=10, height=10, depth=10))
record = getattr(q, kind)(**fields)
made = mgr.create_shape(T(kind.replace("Properties", "").lower()), record)
union = mgr.union_shapes([box.shape_id, made.shape_id]) if made else None
print(json.dumps({"made": made is not None, "union": union is not None, "failed": mgr.failed,
                  "ids": len(mgr.get_all_shape_ids()), "depth": mgr.undo_depth()}))
"""


@pytest.mark.parametrize("kind, fields, named", [
    ("SphereProperties", {"radius": 1e155}, "the sphere's radius 1e+155"),
    ("CylinderProperties", {"radius": 1, "height": 1e100}, "the cylinder's height 1e+100"),
    ("TorusProperties", {"major_radius": 5, "minor_radius": 1e-7}, "the torus's minor radius 1e-07"),
])
def test_what_crashed_or_spun_the_kernel_is_refused_through_the_failure_hook(kind, fields, named):
    """A sphere of radius 1e155 and a box ended the process; a cylinder
    1e100 high, or a torus of minor radius 1e-7, and a box spun for
    minutes."""
    status, lines, stderr = run_in_child(CRASH_OR_SPIN, json.dumps([kind, fields]), timeout=120)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert not r["made"] and not r["union"] and (r["ids"], r["depth"]) == (1, 1), r
    ((operation, message),) = r["failed"]
    title = kind.replace("Properties", "")
    assert operation == f"Create {title}", operation
    assert message == (f"The shape geometry could not be constructed: {named} lies outside the model's size box: "
                       "lengths run from 0.0001 to 1e+07."), message


def _records_outside():
    """Each field the box bounds, just outside it, with the words that name it."""
    return [
        (T.BOX, q.BoxProperties(width=MIN / 2), "the box's width 5e-05 lies outside"),
        (T.BOX, q.BoxProperties(depth=MAX * 1.5), "the box's depth 1.5e+07 lies outside"),
        (T.BOX, q.BoxProperties(translation=q.Translation(y=-2 * FAR)), "the box's translation y -2e+08"),
        (T.SPHERE, q.SphereProperties(radius=2 * MAX), "the sphere's radius 2e+07"),
        (T.CYLINDER, q.CylinderProperties(radius=MIN / 10, height=1), "the cylinder's radius 1e-05"),
        (T.CYLINDER, q.CylinderProperties(radius=2 * ASPECT, height=1), "the cylinder's radius 20000 is more than "
                                                                         "10000 times its height 1"),
        (T.CONE, q.ConeProperties(base_radius=1, top_radius=MIN / 2, height=1), "the cone's top radius 5e-05"),
        (T.CONE, q.ConeProperties(base_radius=1, top_radius=2 * ASPECT * 1e-3, height=1e-3),
         "the cone's top radius 20 is more than 10000 times its height 0.001"),
        (T.TORUS, q.TorusProperties(major_radius=5, minor_radius=4e-4), "the torus's major radius 5 is more than "
                                                                         "10000 times its minor radius 0.0004"),
        (T.TORUS, q.TorusProperties(major_radius=2 * MAX, minor_radius=MAX), "the torus's major radius 2e+07"),
        (T.RECTANGLE, q.RectangleProperties(width=MIN / 2), "the rectangle's width 5e-05"),
        (T.CIRCLE, q.CircleProperties(radius=2 * MAX), "the circle's radius 2e+07"),
        (T.POLYLINE, q.PolylineProperties(points=[(0, 0, 0), (0, 2 * FAR, 0)]), "the polyline's point coordinate 2e+08"),
    ]


def _records_at_the_bounds():
    return [
        (T.BOX, q.BoxProperties(width=MIN, height=MAX, depth=1, translation=q.Translation(x=FAR, y=-FAR))),
        (T.SPHERE, q.SphereProperties(radius=MAX)),
        (T.SPHERE, q.SphereProperties(radius=MIN, translation=q.Translation(z=-FAR))),
        (T.CYLINDER, q.CylinderProperties(radius=ASPECT, height=1)),
        (T.CYLINDER, q.CylinderProperties(radius=MIN, height=MAX)),
        (T.CONE, q.ConeProperties(base_radius=MAX, top_radius=0, height=MAX / ASPECT)),
        (T.TORUS, q.TorusProperties(major_radius=1, minor_radius=1 / ASPECT)),
        (T.RECTANGLE, q.RectangleProperties(width=MAX, height=MIN)),
        (T.CIRCLE, q.CircleProperties(radius=MIN)),
        (T.POLYLINE, q.PolylineProperties(points=[(FAR, FAR, FAR), (-FAR, 0, 0)])),
    ]


def test_every_field_outside_the_box_is_refused_and_the_bounds_are_built():
    mgr = CorvathHost()
    for shape_type, record, words in _records_outside():
        mgr.log.clear()
        assert mgr.create_shape(shape_type, record) is None, words
        ((event, _, message),) = mgr.log
        assert event == "failed" and words in message and "the model's size box" in message, (words, message)
    assert mgr.get_all_shape_ids() == [] and mgr.undo_depth() == 0
    for shape_type, record in _records_at_the_bounds():
        ms = mgr.create_shape(shape_type, record)
        assert ms is not None and k.is_valid(ms.shape), record
    # A zero size keeps its own refusal.
    mgr.log.clear()
    assert mgr.create_shape(T.BOX, q.BoxProperties(width=0)) is None
    assert mgr.log[-1][2] == "The shape geometry could not be constructed. Check that the dimensions are valid."


def test_edits_outside_the_box_are_refused_and_change_nothing(tmp_path):
    mgr = CorvathHost()
    box = mgr.create_shape(T.BOX, q.BoxProperties(width=10, height=10, depth=10))
    rect = mgr.create_shape(T.RECTANGLE, q.RectangleProperties(width=10, height=10))
    before = (mgr.get_all_shape_ids(), mgr.undo_depth(), k.bounding_box(box.shape))
    refused = [
        ("Update Shape", lambda: mgr.update_shape(box.shape_id, q.BoxProperties(width=1e155)),
         "Invalid properties: the box's width 1e+155"),
        ("Update Shape", lambda: mgr.update_shape(box.shape_id, q.SphereProperties(radius=1e-9)),
         "Invalid properties: the sphere's radius 1e-09"),
        ("Apply Fillet", lambda: mgr.fillet_shape(box.shape_id, q.FilletProperties(fillet_radius=1e-6)),
         "the fillet's radius 1e-06"),
        ("Extrude Shape", lambda: mgr.extrude_shape(rect.shape_id, q.ExtrudeProperties(depth=-2e7)),
         "the extrusion's depth 2e+07"),
        ("Create Array", lambda: mgr.create_shape_array(box.shape_id, q.ArrayProperties(count_x=3, spacing_x=6e7)),
         "the array's extent along x 1.2e+08"),
        ("Apply Corner Round", lambda: mgr.corner_round_shape(rect.shape_id, q.CornerRoundProperties(corner_radius=2e7)),
         "the corner round's radius 2e+07"),
        ("Create Plane", lambda: mgr.create_arbitrary_plane(translation=(0, 0, 1e300)),
         "the plane's origin z 1e+300"),
    ]
    for title, op, words in refused:
        mgr.log.clear()
        assert not op(), words
        assert [e for e in mgr.log if e[0] == "failed"] == [("failed", title, mgr.log[-1][2])], mgr.log
        assert words in mgr.log[-1][2] and "outside the model's size box" in mgr.log[-1][2], mgr.log[-1][2]
    assert (mgr.get_all_shape_ids(), mgr.undo_depth(), k.bounding_box(box.shape)) == before
    assert mgr.get_shape(box.shape_id).properties.width == 10


def test_sketch_elements_outside_the_box_are_refused():
    """A rectangle at u = 1e308 was accepted, and a project holding it
    loaded with shapes at 8.7e307."""
    plane = CoreCorvath().create_plane_from_standard(StandardPlane.XY)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    for make in (lambda: tessik.create_rectangle(1e308, 0, 10, 10), lambda: tessik.create_circle(0, 0, 1e-5),
                 lambda: tessik.create_line((0, 0), (0, -2e8)),
                 lambda: tessik.create_arc((0, 0), (1, 1), (2e8, 0)),
                 lambda: tessik.create_sketch_polyline([(0, 0), (1, 0), (0, 1e300)])):
        with pytest.raises(k.KernelError, match="outside the model's size box"):
            make()
    assert tessik.get_all_shape_ids() == [] and not tessik.can_undo
    rect = tessik.create_rectangle(-FAR, FAR, MAX, MIN)
    assert k.is_valid(rect.shape)
    assert tessik.update_shape(rect.shape_id, q.RectangleProperties(local_u=1e308, width=10, height=10)) is False
    assert tessik.get_shape(rect.shape_id).properties.local_u == -FAR


def test_a_sketch_whose_element_was_moved_outside_the_box_in_place_is_not_committed():
    mgr = CorvathHost()
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    sketch = mgr.create_sketch(plane.shape_id)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    rect = tessik.create_rectangle(0, 0, 10, 10)
    rect.properties.local_u = 1e308  # a property panel's edit, never handed back
    depth = mgr.undo_depth()
    mgr.log.clear()
    assert mgr.commit_sketch(sketch.shape_id, tessik) is False
    assert mgr.log == [("failed", "Commit Sketch", "The sketch's elements could not be committed: the rectangle's u "
                        "1e+308 lies outside the model's size box: places lie within 1e+08 of the origin.")]
    assert mgr.get_shape(sketch.shape_id).components == [] and mgr.undo_depth() == depth
    rect.properties.local_u = FAR
    assert mgr.commit_sketch(sketch.shape_id, tessik) is True


def _saved_project(tmp_path):
    """A project of a box, a plane and a sketch of one rectangle, saved."""
    mgr = CoreCorvath()
    mgr.create_shape(T.BOX, q.BoxProperties(width=10, height=10, depth=10))
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    sketch = mgr.create_sketch(plane.shape_id)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0, 0, 10, 10)
    assert mgr.commit_sketch(sketch.shape_id, tessik)
    path = tmp_path / "model.vrex"
    assert PS.save_project(str(path), mgr)
    with zipfile.ZipFile(path) as zf:
        return json.loads(zf.read("project.json")), {i.filename: zf.read(i) for i in zf.infolist()}


def _edited(tmp_path, name, entries, description):
    path = tmp_path / name
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        for entry, data in entries.items():
            zf.writestr(entry, json.dumps(description) if entry == "project.json" else data)
    return str(path)


def _walk(shapes):
    for s in shapes:
        yield s
        yield from _walk(s.get("components", []))


def test_projects_holding_shapes_outside_the_box_are_refused_whole(tmp_path, capture_logs):
    description, entries = _saved_project(tmp_path)
    cases = []
    d = json.loads(json.dumps(description))
    (rect,) = [s for s in _walk(d["shapes"]) if s["shape_type"] == "rectangle"]
    rect["properties"]["local_u"] = 1e308
    cases.append((_edited(tmp_path, "far_sketch.vrex", entries, d),
                  f"'{rect['name']}': the rectangle's u 1e+308 lies outside the model's size box: places lie within 1e+08"))
    d = json.loads(json.dumps(description))
    (box,) = [s for s in d["shapes"] if s["shape_type"] == "box"]
    box["shape_type"], box["properties"] = "sphere", {"radius": 1e155}
    cases.append((_edited(tmp_path, "huge_sphere.vrex", entries, d),
                  f"'{box['name']}': the sphere's radius 1e+155 lies outside the model's size box: lengths run from 0.0001"))
    d = json.loads(json.dumps(description))
    (plane,) = [s for s in d["shapes"] if s["shape_type"] == "plane"]
    plane["properties"]["origin_x"] = -1e9
    cases.append((_edited(tmp_path, "far_plane.vrex", entries, d),
                  f"'{plane['name']}': the plane's origin x -1e+09 lies outside the model's size box"))
    for path, why in cases:
        mgr = CorvathHost()
        kept = mgr.create_shape(T.CYLINDER, q.CylinderProperties())
        mgr.log.clear()
        capture_logs.clear()
        assert PS.load_project(path, mgr) is False, path
        msgs = [r.getMessage() for r in capture_logs.records if r.levelno >= logging.ERROR]
        assert len(msgs) == 1 and msgs[0].startswith(f"Failed to load project '{path}': {why}"), msgs
        assert mgr.get_all_shape_ids() == [kept.shape_id] and mgr.undo_depth() == 1 and mgr.log == []
    # An imported shape whose STEP entry lies outside the box fails the load
    # whole, as a read that was stopped does.
    from nimbal.services.drulen import Drulen
    far_step = tmp_path / "far.step"
    assert Drulen().export_shapes_to_step([Drulen.create_box(10, 10, 10, (-1e15, 0, 0))], str(far_step))
    d = json.loads(json.dumps(description))
    (box,) = [s for s in d["shapes"] if s["shape_type"] == "box"]
    box["shape_type"], box["properties"], box["step_file"] = "imported", {}, "shapes/far.step"
    far = dict(entries, **{"shapes/far.step": far_step.read_bytes()})
    path = _edited(tmp_path, "far_entry.vrex", far, d)
    mgr = CorvathHost()
    kept = mgr.create_shape(T.CYLINDER, q.CylinderProperties())
    mgr.log.clear()
    capture_logs.clear()
    assert PS.load_project(path, mgr) is False
    msgs = [r.getMessage() for r in capture_logs.records if r.name == "root"]
    assert msgs == [f"Failed to load project '{path}': reading '{box['name']}' from 'shapes/far.step' was refused: "
                    "the shape read lies outside the model's size box (places within 1e+08 of the origin, sizes up "
                    "to 1e+07): its bounding box runs from (-1e+15, -5, -5) to (-1e+15, 5, 5)"], msgs
    assert mgr.get_all_shape_ids() == [kept.shape_id] and mgr.undo_depth() == 1
    # The file as saved loads.
    mgr = CoreCorvath()
    assert PS.load_project(_edited(tmp_path, "as_saved.vrex", entries, description), mgr)
    assert len(mgr.get_all_shape_ids()) == 3


def test_a_save_writes_no_file_its_load_would_refuse(tmp_path, capture_logs):
    """A plane restored as a file gave it (the loader's path, unchecked)
    outside the box is not saved."""
    mgr = CoreCorvath()
    mgr.restore_plane("plane_far", q.PlaneProperties(origin_z=2e8), (0.4, 0.8, 1.0), "Far")
    path = tmp_path / "far.vrex"
    capture_logs.clear()
    assert PS.save_project(str(path), mgr) is False and not path.exists()
    assert [r.getMessage() for r in capture_logs.records] == [
        f"Failed to save project '{path}': 'Far': the plane's origin z 2e+08 lies outside the model's size box: "
        "places lie within 1e+08 of the origin"]


IMPORT_THEN_WRITE = r"""
import json, os, sys, tempfile
from nimbal.managers.corvath import CoreCorvath
from nimbal.services.ombrel import ProjectSerializer as PS

class Host(CoreCorvath):
    failed = []
    def _notify_operation_failed(self, operation, message):
        self.failed.append((operation, message))

mgr = Host()
ms = mgr.import_shape(sys.argv[1])
out = {"imported": ms is not None, "failed": mgr.failed}
if ms is not None:  # the save and the export that ended the host
    folder = tempfile.mkdtemp()
    out["saved"] = PS.save_project(os.path.join(folder, "p.vrex"), mgr)
    out["exported"] = mgr.export_shape_to_step(ms.shape_id, os.path.join(folder, "p.step"))
print(json.dumps(out))
"""


def test_imports_outside_the_box_fail_like_damaged_files(tmp_path, capture_logs):
    """An IGES file reaching x = -1e15 was registered with no word; a STEP
    box of 10 two of whose edges are arcs of an ellipse of semi-axis 4.5e15
    imported with the invalid warning (such a shape's next save or STEP
    export could end the host, in the kernel's writer)."""
    from nimbal.services.drulen import Drulen
    far = str(tmp_path / "far.igs")
    assert Drulen().export_shapes_to_iges([Drulen.create_box(10, 10, 10, (-1e15, 0, 0))], far)
    ellipse = str(DATA / "step_box_on_huge_ellipse.stp")
    box = "the shape read lies outside the model's size box (places within 1e+08 of the origin, sizes up to 1e+07): "
    expected = {
        far: ("IGES", box + "its bounding box runs from (-1e+15"),
        ellipse: ("STEP", box + "edge "),
    }
    for path, (kind, why) in expected.items():
        status, lines, stderr = run_in_child(IMPORT_THEN_WRITE, path, timeout=120)
        assert status == 0, stderr[-2000:]
        (r,) = lines
        assert r == {"imported": False, "failed": [
            ["Import File", f"Could not import '{path}'. The file may be missing, corrupt, or in an unsupported "
                            "format."]]}, r
        capture_logs.clear()
        assert Drulen().import_file(path) is None
        (msg,) = [r.getMessage() for r in capture_logs.records if r.levelno >= logging.ERROR]
        assert msg.startswith(f"Error importing {kind} file: {why}"), msg


LEAN_SWEEP = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import size_sweep
cases = json.loads(sys.argv[2])
print(json.dumps({"rows": [size_sweep.run_case(c, timeout=120) for c in cases]}))
"""


def _lean_cases():
    """The sweep's cases at the bounds that matter most: each primitive at
    the smallest and largest size against a box, the proportions at the
    box's aspect, the far corner, and the smallest against the largest."""
    sys.path.insert(0, str(TOOLS))
    try:
        import size_sweep
    finally:
        sys.path.remove(str(TOOLS))
    every = size_sweep.cases(MIN, MAX, FAR)
    keep = ("/ box 10 on its surface union", "far corner / box union", "at the box's aspect",
            f"box {MIN:g} / sphere {MAX:g} subtract", "fillet box 10 r", "extrude rectangle")
    chosen = [c for c in every if any(key in c["name"] for key in keep)]
    return chosen


def test_a_lean_sweep_across_the_box_gives_valid_measured_results():
    """Each case in a child of its own (a crash or spin fails the case, not
    the run): accepted, finished, valid, and of a volume its operands bound.
    A result the kernel's checker refuses is reported through the failure
    hook ("failed"); thin tori at the box's proportion may come out a few
    thousandths off in volume (measured; see the README). The whole sweep:
    tools/size_sweep.py."""
    cases = _lean_cases()
    assert len(cases) >= 40
    status, lines, stderr = run_in_child(LEAN_SWEEP, str(TOOLS), json.dumps(cases), timeout=1800)
    assert status == 0, stderr[-2000:]
    rows = lines[0]["rows"]
    assert len(rows) == len(cases)
    bad = [(c["name"], r) for c, r in zip(cases, rows)
           if not (r["outcome"] in ("ok", "failed") or (r["outcome"] == "wrong" and r["off"] <= 2e-3
                                                         and "at the box's aspect" in c["name"]))]
    assert bad == [], bad
    ok = [c["name"] for c, r in zip(cases, rows) if r["outcome"] == "ok"]
    assert len(ok) >= 0.9 * len(cases), [(c["name"], r["outcome"]) for c, r in zip(cases, rows)]
