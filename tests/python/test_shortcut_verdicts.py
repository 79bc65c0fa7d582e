"""Every shortcut to a validity verdict gives the verdict of the kernel's
checker on the whole shape: shapes vouched for by construction (a prism of
a planar face), the memo, checking only the faces an operation made, and
checking faces side by side, for imports as for operations. The whole
checker here is the test module's, which runs the kernel's analyzer alone."""

import logging
import math
import os
import re
import subprocess
import sys
import threading
import zipfile

import pytest

import _nimbal_testing as t
import walk
from nimbal import kernel as k
from nimbal.enums import ShapeType as T
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen as D
from nimbal.services.ombrel import ProjectSerializer as PS

WARNING = "is not valid by the kernel's checker"


def verdicts_agree(m):
    """Each registered shape the system vouches for, as the whole checker
    sees it: the ids vouched for and refused."""
    return [sid for sid, ms in m._shapes.items()
            if ms.shape is not None and t.vouched(ms.shape) and not t.whole_checker_passes(ms.shape)]


# ---------------------------------------------------------------- prisms of faces holding an inner edge


def touching_on_an_edge(m):
    """A box of 10 and a box of 4 turned 45 degrees about x, lifted so that
    its lowest edge lies on the big box's top face: the union's top face
    holds that edge inside it."""
    big = m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0))
    small = m.create_shape(T.BOX, q.BoxProperties(width=4.0, height=4.0, depth=4.0, rotation=q.Rotation(x=45.0),
                                                  translation=q.Translation(z=5.0 + 2.0 * math.sqrt(2.0))))
    return [m.union_shapes([big.shape_id, small.shape_id])]


def touching_then_cut(m):
    """The same, then a hole cut through both."""
    u = touching_on_an_edge(m)[0]
    hole = m.create_shape(T.CYLINDER, q.CylinderProperties(radius=1.0, height=40.0, translation=q.Translation(x=3.0)))
    return [m.subtract_shapes([u, hole.shape_id])]


def near_coincident(m):
    """Two boxes of 10, one moved 1e-7 and turned 3e-6 degrees, and the
    edge-on box on top."""
    a = m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0))
    b = m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0, rotation=q.Rotation(z=3e-6),
                                              translation=q.Translation(x=1e-7)))
    c = m.create_shape(T.BOX, q.BoxProperties(width=4.0, height=4.0, depth=4.0, rotation=q.Rotation(x=45.0),
                                              translation=q.Translation(z=5.0 + 2.0 * math.sqrt(2.0))))
    return [m.union_shapes([a.shape_id, b.shape_id, c.shape_id])]


def split_faces(m, made):
    faces = []
    for sid in made:
        assert sid is not None
        faces += m.split_to_faces(sid)
    assert faces
    return faces


def inner_edges(shape):
    """Edges of `shape` held INTERNAL or EXTERNAL by their wire."""
    return [e for w in k.sub_shapes(shape, k.TopAbs_WIRE) for e in t.wire_facts(w)[2] if e[0] >= 2]


@pytest.mark.parametrize("depth", [5.0, -1e-3, 1e7])
@pytest.mark.parametrize("made", [touching_on_an_edge, touching_then_cut, near_coincident])
def test_a_prism_of_a_face_holding_an_inner_edge_is_checked(made, depth, capture_logs):
    """A face holding an INTERNAL edge is valid, its prism is not: the prism
    is not vouched for by its face, so the extrusion is refused (or, where
    the kernel made a valid one, registered valid)."""
    m = CoreCorvath()
    faces = split_faces(m, made(m))
    holding = [f for f in faces if inner_edges(m.get_shape(f).shape)]
    assert holding, "the split gives a face holding an inner edge"
    for f in holding:
        face = m.get_shape(f).shape
        assert t.whole_checker_passes(face)
        area = k.area(face)
        e = m.extrude_shape(f, q.ExtrudeProperties(depth=depth))
        if e is not None:
            shape = m.get_shape(e).shape
            assert t.whole_checker_passes(shape)
            assert k.volume(shape) == pytest.approx(area * abs(depth), rel=1e-6)
    assert verdicts_agree(m) == []


def test_a_prism_of_a_plain_face_is_still_vouched_for():
    """The shortcut still holds where it is sound: a rectangle's prism."""
    m = CoreCorvath()
    r = m.create_shape(T.RECTANGLE, q.RectangleProperties(width=4.0, height=3.0))
    e = m.extrude_shape(r.shape_id, q.ExtrudeProperties(depth=2.0))
    shape = m.get_shape(e).shape
    assert k.volume(shape) == pytest.approx(24.0)
    assert t.whole_checker_passes(shape)
    assert t.full_check() or t.vouched(shape)


def test_a_project_holding_a_prism_of_a_face_with_an_inner_edge_loads_checked(tmp_path):
    """A project whose extrusion's face holds an inner edge (written by a
    session that took it): the load rebuilds the prism and must not vouch
    for it."""
    m = CoreCorvath()
    faces = split_faces(m, touching_on_an_edge(m))
    holding = [f for f in faces if inner_edges(m.get_shape(f).shape)][0]
    plain = [f for f in faces if not inner_edges(m.get_shape(f).shape)][0]
    e = m.extrude_shape(plain, q.ExtrudeProperties(depth=2.0))
    assert e is not None
    path = tmp_path / "inner.vrex"
    assert PS.save_project(str(path), m)
    # The extrusion's base given the geometry of the face holding the inner edge.
    with zipfile.ZipFile(path) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    base = m.get_shape(e).components[0].shape_id
    for suffix in (".bin", ".step"):
        a, b = f"shapes/{base}{suffix}", f"shapes/{holding}{suffix}"
        assert a in entries and b in entries
        entries[a] = entries[b]
    with zipfile.ZipFile(path, "w") as z:
        for n, data in entries.items():
            z.writestr(n, data)
    fresh = CoreCorvath()
    loaded = PS.load_project(str(path), fresh)
    assert verdicts_agree(fresh) == []
    extrusions = [fresh.get_shape(i) for i in fresh.get_all_shape_ids() if fresh.get_shape(i).shape_type == T.EXTRUDE]
    if loaded and extrusions and extrusions[0].shape is not None:
        ext = extrusions[0]
        assert inner_edges(ext.components[0].shape)
        assert k.volume(ext.shape) == pytest.approx(2.0 * k.area(ext.components[0].shape))
        assert t.whole_checker_passes(ext.shape) or not t.vouched(ext.shape)


# ---------------------------------------------------------------- a free wire whose edges do not meet


def step_with_open_composite_curve(path, beside):
    """A STEP file holding `beside` (shapes) and a free composite curve of
    two segments that do not meet."""
    walk.write_loose_step(str(path), beside, [], 5.0)


def two_cylinders():
    return [D.create_cylinder(3.0, 10.0, (0.0, 0.0, 0.0)), D.create_cylinder(3.0, 10.0, (10.0, 0.0, 0.0))]


def a_box():
    return [D.create_box(4.0, 4.0, 4.0)]


def warned(caplog):
    return [r for r in caplog.records if WARNING in r.getMessage()]


@pytest.fixture
def threaded_host():
    """A host that runs a thread of its own besides the caller's."""
    stop = threading.Event()
    th = threading.Thread(target=stop.wait)
    th.start()
    yield
    stop.set()
    th.join()


@pytest.mark.parametrize("beside", [two_cylinders, a_box])
def test_an_import_with_a_wire_whose_edges_do_not_meet_warns(tmp_path, beside, threaded_host, capture_logs):
    path = tmp_path / "open_wire.step"
    step_with_open_composite_curve(path, beside())
    raw = t.read_step_unchecked(str(path))
    assert raw is not None and not t.whole_checker_passes(raw)
    assert len(k.sub_shapes(raw, k.TopAbs_WIRE)) >= 1
    solids = len(beside())
    assert len(k.sub_shapes(raw, k.TopAbs_SOLID)) == solids
    m = CoreCorvath()
    ms = m.import_shape(str(path))
    assert ms is not None and len(k.sub_shapes(ms.shape, k.TopAbs_SOLID)) == solids
    assert warned(capture_logs), "the import warns of the shape the checker refuses"
    assert not t.vouched(ms.shape)
    assert verdicts_agree(m) == []
    # The same through a project's load.
    capture_logs.clear()
    project = tmp_path / "with_wire.vrex"
    assert PS.save_project(str(project), m)
    fresh = CoreCorvath()
    assert PS.load_project(str(project), fresh)
    assert verdicts_agree(fresh) == []
    [back] = [fresh.get_shape(i) for i in fresh.get_all_shape_ids()]
    assert len(k.sub_shapes(back.shape, k.TopAbs_SOLID)) == solids
    assert not t.whole_checker_passes(back.shape) and not t.vouched(back.shape)
    assert warned(capture_logs), "the load's import warns too"


def test_the_check_of_an_operation_looks_at_free_wires(threaded_host):
    """A result of vouched inputs whose faces were kept, with a free wire
    whose edges do not meet: checking the new faces alone says valid."""
    box = D.create_box(4.0, 4.0, 4.0)
    wire = t.polyline_by_builder([(40.0, 0.0, 0.0), (50.0, 0.0, 0.0)], False)
    far = t.polyline_by_builder([(50.0, 5.0, 0.0), (50.0, 15.0, 0.0)], False)
    open_wire = t.wire_of_edges(wire, far)
    assert not t.whole_checker_passes(open_wire)
    result = t.compound_of([box, open_wire])
    assert not t.valid_since(result, [box])
    assert not t.checker_passes(result)
    # Curved faces enough to go side by side.
    cyl = two_cylinders()
    assert not t.checker_passes(t.compound_of(cyl + [open_wire]))


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def test_a_damaged_iges_read_whose_free_wires_the_checker_refuses_warns(threaded_host, capture_logs):
    """A damaged IGES union (a fuzz mutant) reads into faces and wires
    outside them that the whole checker refuses; its faces are checked side
    by side in the reader process, and what lies outside them must be
    checked as the checker does."""
    path = os.path.join(DATA, "iges_union_free_wires.igs")
    raw = t.read_iges_unchecked(path)
    assert not t.whole_checker_passes(raw)
    faces, wires = len(k.sub_shapes(raw, k.TopAbs_FACE)), len(k.sub_shapes(raw, k.TopAbs_WIRE))
    assert (faces, wires) == (9, 12)
    m = CoreCorvath()
    ms = m.import_shape(path)
    assert ms is not None and len(k.sub_shapes(ms.shape, k.TopAbs_FACE)) == faces
    assert k.area(ms.shape) == pytest.approx(k.area(raw), rel=1e-9)
    assert warned(capture_logs)
    assert not t.vouched(ms.shape)
    assert verdicts_agree(m) == []
