"""The file is the model: a native entry is read only for the very STEP
bytes it was written beside, a load does not depend on the order of the
description, a saved shape that does not come back whole is named, and after
a plane moves the session and the file agree on where its sketches stand."""
import itertools
import json
import logging
import zipfile

import pytest

from manager_fixtures import CorvathHost, RecordingFandor, TessikHost
from nimbal import kernel as k
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen
from nimbal.services.ombrel import ProjectSerializer as PS
from ombrel_fixtures import step_file, write_project


def entries(path):
    with zipfile.ZipFile(path) as zf:
        return {i.filename: zf.read(i) for i in zf.infolist()}


def rewrite(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files.items():
            zf.writestr(name, data)


def top(mgr):
    return [mgr.get_shape(i) for i in mgr.get_all_shape_ids()]


def bbox(shape):
    return tuple(round(v, 6) + 0.0 for v in k.bounding_box(shape))


class CountingDrulen(Drulen):
    """Counts the STEP reads a load makes (native entries are read apart)."""
    imports = 0

    def import_file(self, filename):
        self.imports += 1
        return super().import_file(filename)


# ---------------------------------------------------------------- each kind of entry, altered or removed

@pytest.fixture
def saved(tmp_path):
    """A project with an imported 10 mm cube "Part" and a face split off a box
    (STEP gives a face back as a shell, the native entry as a face); and the
    entries of a project holding a 20 mm cube, as another file's."""
    mgr = CoreCorvath()
    part = mgr.import_shape(step_file(tmp_path, "cube10.step", (10.0, 10.0, 10.0)), name="Part")
    faces = mgr.split_to_faces(mgr.create_shape(T.BOX, q.BoxProperties()).shape_id)
    for other in faces[1:]:
        assert mgr.remove_shape(other)
    face = mgr.get_shape(faces[0])
    path = str(tmp_path / "p.vrex")
    assert PS.save_project(path, mgr)
    other = CoreCorvath()
    other.import_shape(step_file(tmp_path, "cube20.step", (20.0, 20.0, 20.0)), name="Other")
    other_path = str(tmp_path / "other.vrex")
    assert PS.save_project(other_path, other)
    other_files = entries(other_path)
    other_step, other_bin = (next(v for n, v in other_files.items() if n.endswith(x)) for x in (".step", ".bin"))
    return dict(path=path, part=f"shapes/{part.shape_id}", face=f"shapes/{face.shape_id}", face_area=k.area(face.shape),
                other_step=other_step, other_bin=other_bin)


def _without(name):
    def alter(files, s):
        del files[name.format(**s)]
    return alter


def _replace(name, data):
    def alter(files, s):
        files[name.format(**s)] = data(files, s)
    return alter


def _description_names_face_entry(files, s):
    doc = json.loads(files["project.json"])
    doc["shapes"][0]["step_file"] = s["face"] + ".step"
    files["project.json"] = json.dumps(doc)


IGNORED = "Ignoring '{part}.bin': it does not stand for the bytes of '{part}.step'"

# label, alteration, (Part's volume or None when it does not come back, STEP reads), warning
ENTRY_CASES = [
    ("untouched", lambda files, s: None, (1000.0, 0), None),
    ("step entry replaced by other geometry", _replace("{part}.step", lambda f, s: s["other_step"]),
     (8000.0, 1), IGNORED),
    ("native entry of another file", _replace("{part}.bin", lambda f, s: s["other_bin"]), (1000.0, 1), IGNORED),
    ("native entry without its digest",
     _replace("{part}.bin", lambda f, s: f[s["part"] + ".bin"].split(b"\n", 1)[1]), (1000.0, 1), IGNORED),
    ("native entry damaged after its digest",
     _replace("{part}.bin", lambda f, s: f[s["part"] + ".bin"][:200]), (1000.0, 1), None),
    ("native entry removed", _without("{part}.bin"), (1000.0, 1), None),
    ("step entry damaged", _replace("{part}.step", lambda f, s: b"ISO-10303-21;\nnot a part\n"), (None, 1),
     IGNORED),
    ("description names the face's entry", _description_names_face_entry, ("face", 0), None),
]


@pytest.mark.parametrize("alter, expected, warning", [c[1:] for c in ENTRY_CASES], ids=[c[0] for c in ENTRY_CASES])
def test_a_load_gives_what_the_step_entry_the_description_names_holds(saved, alter, expected, warning, caplog):
    files = entries(saved["path"])
    alter(files, saved)
    rewrite(saved["path"], files)
    service = CountingDrulen()
    mgr = CorvathHost(service)
    caplog.set_level(logging.WARNING, logger="root")
    assert PS.load_project(saved["path"], mgr) is True
    got = {s.name: s for s in top(mgr)}
    volume, reads = expected
    if volume is None:
        assert "Part" not in got
        assert [e[1] for e in mgr.log if e[0] == "failed"] == ["Import File"]
    elif volume == "face":
        assert isinstance(got["Part"].shape, k.TopoDS_Face)
        assert k.area(got["Part"].shape) == pytest.approx(saved["face_area"])
    else:
        assert k.volume(got["Part"].shape) == pytest.approx(volume)
        assert k.is_valid(got["Part"].shape)
    # The face comes from its own untouched native entry, whatever befell Part's.
    (face,) = [s for n, s in got.items() if n != "Part"]
    assert isinstance(face.shape, k.TopoDS_Face) and k.area(face.shape) == pytest.approx(saved["face_area"])
    assert service.imports == reads
    root_warnings = [r.getMessage() for r in caplog.records if r.name == "root" and r.levelno == logging.WARNING]
    assert root_warnings == ([warning.format(**saved)] if warning else [])


@pytest.mark.parametrize("missing", ["{part}.step", "project.json"])
def test_a_load_without_an_entry_the_description_needs_fails_and_changes_nothing(saved, missing, caplog):
    files = entries(saved["path"])
    del files[missing.format(**saved)]
    rewrite(saved["path"], files)
    mgr = CorvathHost()
    box = mgr.create_shape(T.BOX, q.BoxProperties())
    mgr.log.clear()
    assert PS.load_project(saved["path"], mgr) is False
    assert mgr.get_all_shape_ids() == [box.shape_id] and mgr.can_undo
    assert "There is no item named '" + missing.format(**saved) + "' in the archive" in caplog.text


def test_an_untouched_file_loads_fused_spheres_from_their_native_entry(tmp_path):
    """STEP reads the faces of fused spheres trimmed wrongly; the native copy
    of an untouched file gives them back exactly."""
    mgr = CoreCorvath()
    a = mgr.create_shape(T.SPHERE, q.SphereProperties(radius=10.0))
    b = mgr.create_shape(T.SPHERE, q.SphereProperties(radius=8.0, translation=q.Translation(x=8.0)))
    fused = mgr.get_shape(mgr.union_shapes([a.shape_id, b.shape_id])).shape
    src = str(tmp_path / "fused.step")
    assert Drulen.export_step(fused, src)
    imp = mgr.import_shape(src, name="Fused")
    path = str(tmp_path / "fused.vrex")
    assert PS.save_project(path, mgr)
    service = CountingDrulen()
    back = CoreCorvath(service)
    assert PS.load_project(path, back)
    (loaded,) = [s for s in top(back) if s.name == "Fused"]
    assert service.imports == 0
    assert k.volume(loaded.shape) == pytest.approx(k.volume(imp.shape), rel=1e-9)
    assert len(k.sub_shapes(loaded.shape, k.TopAbs_FACE)) == len(k.sub_shapes(imp.shape, k.TopAbs_FACE))


# ---------------------------------------------------------------- any order of the description

def obj(shape_type, shape_id, name, properties=None, components=None, **extra):
    d = {"shape_id": shape_id, "shape_type": shape_type, "name": name, "color": [0.1, 0.2, 0.3],
         "properties": properties or {}, "parent_id": None}
    if components is not None:
        d["components"] = components
    d.update(extra)
    return d


def hand_written_model():
    """Two planes, a sketch on each, an extrude of a third sketch on the
    first plane, and a box: written as another implementation would."""
    p1 = obj("plane", "plane_a", "Raised",
             {"origin_z": 5.0, "source": "custom", "translation": {"x": 0, "y": 0, "z": 5}})
    p2 = obj("plane", "plane_b", "Side", {"normal_x": 1.0, "normal_z": 0.0, "origin_x": -3.0})
    rect = obj("rectangle", "r1", "R", {"width": 60.0, "height": 40.0, "plane_id": "plane_a"})
    s1 = obj("sketch", "sketch_a", "Flat", {"plane_id": "plane_a"}, [rect])
    circ = obj("circle", "c1", "C", {"radius": 5.0, "local_u": 10.0, "plane_id": "plane_b"})
    s2 = obj("sketch", "sketch_b", "Upright", {"plane_id": "plane_b"}, [circ])
    prof = obj("sketch", "sketch_c", "Profile", {"plane_id": "plane_a"},
               [obj("rectangle", "r2", "R2", {"width": 10.0, "height": 10.0, "plane_id": "plane_a"})],
               parent_id="ext")
    ext = obj("extrude", "ext", "Block", {"depth": 4.0}, [prof])
    box = obj("box", "box", "Box", {"width": 2.0, "height": 3.0, "depth": 4.0})
    return [p1, p2, s1, s2, ext, box]


def model_facts(mgr):
    return {s.name: (s.shape_type, None if s.shape is None else bbox(s.shape),
                     [c.name for c in s.components]) for s in top(mgr)}


def test_hand_written_files_load_alike_in_every_order(tmp_path, caplog):
    shapes = hand_written_model()
    reference = CoreCorvath()
    assert PS.load_project(write_project(tmp_path / "ref.vrex", json.dumps({"shapes": shapes})), reference)
    expected = model_facts(reference)
    assert set(expected) == {"Raised", "Side", "Flat", "Upright", "Block", "Box"}
    assert k.bounding_box(reference.get_shape("sketch_a").shape)[2::3] == pytest.approx((5.0, 5.0))
    assert k.bounding_box(reference.get_shape("sketch_b").shape)[0::3] == pytest.approx((-3.0, -3.0))
    (block,) = [s for s in top(reference) if s.name == "Block"]
    assert k.volume(block.shape) == pytest.approx(400.0)
    assert k.bounding_box(block.shape)[2::3] == pytest.approx((5.0, 9.0))
    caplog.set_level(logging.WARNING)
    for n, order in enumerate(itertools.permutations(range(len(shapes)))):
        caplog.clear()
        mgr = CoreCorvath()
        path = write_project(tmp_path / f"o{n}.vrex", json.dumps({"shapes": [shapes[i] for i in order]}))
        assert PS.load_project(path, mgr) is True, order
        assert model_facts(mgr) == expected, order
        assert caplog.records == [], order
        # File order, but for a plane that goes ahead of the first shape standing on it.
        assert [s.name for s in top(mgr)] == order_loaded([shapes[i]["name"] for i in order]), order


def order_loaded(listed):
    uses = {"Flat": "Raised", "Block": "Raised", "Upright": "Side"}
    out = []
    for name in listed:
        if name in uses and uses[name] not in out:
            out.append(uses[name])
        if name not in out:
            out.append(name)
    return out


def test_a_saved_model_loads_alike_with_its_shapes_reversed(tmp_path):
    mgr = CoreCorvath()
    plane = mgr.create_arbitrary_plane((0.0, 0.0, 12.0), (30.0, 0.0, 0.0))
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 20.0, 10.0)
    tessik.create_circle(30.0, 0.0, 4.0)
    sk = mgr.create_sketch(plane.shape_id)
    assert mgr.commit_sketch(sk.shape_id, tessik)
    mgr.extrude_shape(sk.shape_id, q.ExtrudeProperties(depth=3.0))
    mgr.import_shape(step_file(tmp_path), name="Part")
    path = str(tmp_path / "m.vrex")
    assert PS.save_project(path, mgr)
    files = entries(path)
    doc = json.loads(files["project.json"])
    doc["shapes"].reverse()
    files["project.json"] = json.dumps(doc)
    rewrite(path, files)
    back = CoreCorvath()
    assert PS.load_project(path, back)
    assert model_facts(back) == model_facts(mgr)


# ---------------------------------------------------------------- a saved shape that does not come back whole

def lost_part():
    return obj("imported", "lost", "Lost", step_file="shapes/lost.step")


def cube(name, x=0.0):
    return obj("box", name, name, {"width": 10.0, "height": 10.0, "depth": 10.0, "translation": {"x": x}})


LOST_CASES = [
    ("union keeps the rest", obj("union", "u", "U", components=[cube("A"), lost_part(), cube("B", 20.0)]),
     "The union 'U' was rebuilt without 'Lost', which was not rebuilt.", {"U": 2000.0}),
    ("union of one left", obj("subtraction", "u", "U", components=[cube("A"), lost_part()]),
     "The subtraction 'U' could not be rebuilt: 'Lost' was not rebuilt; 'A' stays a top-level shape.",
     {"A": 1000.0}),
    ("union saved with one component", obj("union", "u", "U", components=[cube("A")]),
     "The union 'U' could not be rebuilt: the file gives it fewer than two components; 'A' stays a top-level "
     "shape.", {"A": 1000.0}),
    ("modifier of a lost base", obj("fillet", "f", "F", {"fillet_radius": 1.0}, [lost_part()]),
     "The fillet 'F' could not be rebuilt: 'Lost' was not rebuilt.", {}),
    ("nested", obj("array", "a", "Row", {"count_x": 2, "spacing_x": 30.0},
                   [obj("union", "u", "U", components=[lost_part(), cube("A")])]),
     ["The union 'U' could not be rebuilt: 'Lost' was not rebuilt; 'A' stays a top-level shape.",
      "The array 'Row' could not be rebuilt: 'U' was not rebuilt."], {"A": 1000.0}),
]


@pytest.mark.parametrize("saved_obj, messages, volumes", [c[1:] for c in LOST_CASES], ids=[c[0] for c in LOST_CASES])
def test_a_shape_that_loses_a_component_is_named_through_the_failure_hook(tmp_path, saved_obj, messages, volumes):
    path = write_project(tmp_path / "lost.vrex", json.dumps({"shapes": [saved_obj, cube("Box", 100.0)]}),
                         [("shapes/lost.step", b"ISO-10303-21;\nno part here\n")])
    mgr = CorvathHost()
    assert PS.load_project(path, mgr) is True
    reported = [e[2] for e in mgr.log if e[0] == "failed" and e[1] == "Load Project"]
    assert reported == ([messages] if isinstance(messages, str) else messages)
    got = {s.name: k.volume(s.shape) for s in top(mgr)}
    assert got == pytest.approx(dict(volumes, Box=1000.0))


# ---------------------------------------------------------------- a plane moves under its sketches

def sketch_on_custom_plane(mgr, tessik_cls=CoreTessik, **tessik_kwargs):
    plane = mgr.create_arbitrary_plane((0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    tessik = tessik_cls(plane.shape_id, plane.properties, **tessik_kwargs)
    rect = tessik.create_rectangle(0.0, 0.0, 60.0, 40.0)
    sk = mgr.create_sketch(plane.shape_id)
    assert mgr.commit_sketch(sk.shape_id, tessik)
    ext = mgr.extrude_shape(sk.shape_id, q.ExtrudeProperties(depth=10.0))
    return plane, tessik, rect, sk.shape_id, ext


def reloaded(mgr, tmp_path):
    path = str(tmp_path / "reload.vrex")
    assert PS.save_project(path, mgr)
    fresh = CoreCorvath()
    assert PS.load_project(path, fresh)
    return fresh


def move_plane_to_z20(mgr, plane):
    assert mgr.update_shape(plane.shape_id, q.PlaneProperties(source="custom", translation=q.Translation(z=20.0)))
    return mgr.get_shape(plane.shape_id).properties


@pytest.mark.parametrize("told", [False, True], ids=["sketch manager not told", "sketch manager moved"])
def test_a_commit_after_the_plane_moved_stands_on_the_plane_where_it_is(tmp_path, told):
    mgr = CorvathHost()
    plane, tessik, rect, sk, ext = sketch_on_custom_plane(mgr)
    record = move_plane_to_z20(mgr, plane)
    assert k.bounding_box(mgr.get_shape(ext).shape)[2::3] == pytest.approx((20.0, 30.0))
    if told:
        assert tessik.move_to_plane(record) is True and tessik.plane_props is record
        assert k.bounding_box(tessik.get_shape(rect.shape_id).shape)[2::3] == pytest.approx((20.0, 20.0))
    assert tessik.update_shape(rect.shape_id, q.RectangleProperties(width=50.0, height=40.0,
                                                                    plane_id=plane.shape_id))
    mgr.log.clear()
    assert mgr.commit_sketch(sk, tessik)
    # The hidden sketch was announced when its plane moved, so its commit is
    # announced again after what holds it.
    assert [e[:2] for e in mgr.log] == [("undo_redo", True), ("updated", ext), ("updated", sk)]
    shape = mgr.get_shape(ext).shape
    assert k.bounding_box(shape) == pytest.approx((0.0, 0.0, 20.0, 50.0, 40.0, 30.0))
    assert k.volume(shape) == pytest.approx(20000.0)
    (back,) = [s for s in top(reloaded(mgr, tmp_path)) if s.shape_type == T.EXTRUDE]
    assert k.bounding_box(back.shape) == pytest.approx(k.bounding_box(shape))
    # undo goes back to the sketch as it stood on the moved plane
    mgr.undo()
    assert k.bounding_box(mgr.get_shape(ext).shape) == pytest.approx((0.0, 0.0, 20.0, 60.0, 40.0, 30.0))


def test_a_commit_whose_elements_cannot_stand_on_the_moved_plane_changes_nothing():
    """A sketch manager that says its plane and holds an element whose record
    builds nothing there (three points on a line make no arc)."""
    mgr = CorvathHost()
    plane, tessik, rect, sk, ext = sketch_on_custom_plane(mgr)
    move_plane_to_z20(mgr, plane)

    class LookAlike:
        plane_props = tessik.plane_props

        def get_all_shape_ids(self):
            return ["arc"]

        def get_shape(self, shape_id):
            ms = tessik.get_shape(rect.shape_id)
            return type("Rec", (), dict(shape=ms.shape, shape_type=T.ARC, name="Arc", color=(0.1, 0.2, 0.3),
                                        properties=q.ArcProperties(start=(0, 0), mid=(1, 0), end=(2, 0)),
                                        components=[], parent_id=None))()

    kept = (mgr.get_shape(sk).components, mgr.get_shape(ext).shape, mgr.undo_depth())
    mgr.log.clear()
    assert mgr.commit_sketch(sk, LookAlike()) is False
    assert mgr.log == [("failed", "Commit Sketch", "The sketch's elements could not be built where its plane stands.")]
    assert (mgr.get_shape(sk).components, mgr.get_shape(ext).shape, mgr.undo_depth()) == kept
    # a restore refuses it the same way, registering nothing
    ids = mgr.get_all_shape_ids()
    with pytest.raises(ValueError, match="could not be built where its plane stands"):
        mgr.restore_sketch("sketch_restored", q.SketchProperties(plane_id=plane.shape_id), LookAlike())
    assert mgr.get_all_shape_ids() == ids and mgr.get_shape("sketch_restored") is None


def test_a_sketch_manager_moved_to_its_plane_rebuilds_every_element_and_refolds():
    mgr = CoreCorvath()
    plane = mgr.create_arbitrary_plane((0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    tessik = TessikHost(plane.shape_id, plane.properties)
    a = tessik.create_rectangle(0.0, 0.0, 60.0, 40.0).shape_id
    b = tessik.create_circle(60.0, 20.0, 10.0).shape_id
    u = tessik.union_shapes([a, b])
    line = tessik.create_line((0.0, 0.0), (0.0, 0.0)).shape_id  # no geometry, still none after
    area = k.area(tessik.get_shape(u).shape)
    assert tessik.can_undo
    record = q.PlaneProperties(source="custom", origin_z=20.0, normal_x=1.0, normal_z=0.0)
    tessik.log.clear()
    assert tessik.move_to_plane(record) is True
    assert tessik.events() == [("undo_redo", False, False), ("updated", u), ("updated", line)]
    assert tessik.plane_props is record and not tessik.can_undo
    for sid in (a, b, u):
        box = k.bounding_box(tessik.get_shape(sid).shape)
        assert box[0] == pytest.approx(0.0, abs=1e-6) and box[3] == pytest.approx(0.0, abs=1e-6)
    assert k.area(tessik.get_shape(u).shape) == pytest.approx(area)
    assert tessik.get_shape(line).shape is None
    # the same position again: the record is taken, nothing else happens
    again = q.PlaneProperties(source="custom", origin_z=20.0, normal_x=1.0, normal_z=0.0)
    shape = tessik.get_shape(u).shape
    assert tessik.move_to_plane(again) is True and tessik.plane_props is again
    assert tessik.get_shape(u).shape.IsSame(shape) and tessik.events() == []


def test_a_sketch_manager_whose_element_cannot_be_moved_changes_nothing():
    service = RecordingFandor()
    plane_record = q.PlaneProperties()
    tessik = TessikHost("p", plane_record, service)
    r = tessik.create_rectangle(0.0, 0.0, 10.0, 10.0)
    c = tessik.create_circle(30.0, 0.0, 5.0)
    shapes = (r.shape, c.shape)
    service.answers["create_circle_on_plane"] = [None]
    tessik.log.clear()
    assert tessik.move_to_plane(q.PlaneProperties(origin_z=5.0)) is False
    assert (r.shape, c.shape) == shapes and tessik.plane_props is plane_record
    assert tessik.can_undo and tessik.events() == []
    with pytest.raises(TypeError, match="plane_props must be a PlaneProperties, not 'BoxProperties'"):
        tessik.move_to_plane(q.BoxProperties())


def test_a_second_commit_takes_the_old_copies_inputs_along_and_undo_brings_them_back():
    mgr = CoreCorvath()
    plane = mgr.create_plane_from_standard(StandardPlane.XY)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    u = tessik.union_shapes([tessik.create_rectangle(0.0, 0.0, 10.0, 10.0).shape_id,
                             tessik.create_circle(10.0, 5.0, 5.0).shape_id])
    sk = mgr.create_sketch(plane.shape_id).shape_id
    assert mgr.commit_sketch(sk, tessik)
    first = dict(mgr._shapes)
    tessik.create_line((0.0, 0.0), (5.0, 5.0))
    assert mgr.commit_sketch(sk, tessik)
    shapes = mgr._shapes
    assert all(ms.parent_id is None or ms.parent_id in shapes for ms in shapes.values())
    assert len(shapes) == len(first) + 1  # one more element, no leftovers
    assert k.area(mgr.get_shape(sk).shape) == pytest.approx(k.area(tessik.get_shape(u).shape))
    mgr.undo()
    assert set(mgr._shapes) == set(first)
    assert [c.shape_id for c in mgr.get_shape(sk).components[0].components] == [
        c.shape_id for c in first[sk].components[0].components]
    mgr.redo()
    assert all(ms.parent_id is None or ms.parent_id in mgr._shapes for ms in mgr._shapes.values())
