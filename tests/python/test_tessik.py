"""Sketch manager: frame, names, registry queries and undo."""

import inspect
import re
import subprocess
import sys
import textwrap

import pytest

from manager_fixtures import RecordingHooks, TessikHost as Host, RecordingFandor as RecordingService
from nimbal.enums import ShapeType
from nimbal.managers import corvath, tessik
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services import hathel
from nimbal.services.fandor import Fandor

RECT = ShapeType.RECTANGLE


@pytest.fixture
def host():
    return Host("plane_1")


# ---- frame ----

def test_defaults_and_module_names():
    assert tessik.DEFAULT_SKETCH_COLOR == (0.45, 0.56, 0.7)
    assert tessik.ManagedShape is corvath.ManagedShape
    assert tessik.Hathel is hathel.Hathel and tessik._ShapeSnapshot is hathel._ShapeSnapshot
    assert tessik.PlaneProperties is q.PlaneProperties and tessik.Fandor is Fandor
    h = Host()
    assert h.plane_id == "" and h.plane_props == q.PlaneProperties()
    assert (h.plane_props.normal_z, h.plane_props.origin_x) == (1.0, 0.0)
    assert len(h._shapes) == 0 and h.get_all_shape_ids() == []
    assert not h.can_undo and not h.can_redo and h.log == []
    assert isinstance(h._fandor, Fandor) and isinstance(h._undo_redo, hathel.Hathel)
    assert h._undo_redo._max_steps == 50


def test_constructor_keeps_what_it_is_given():
    plane = q.PlaneProperties(normal_x=1.0, normal_z=0.0)
    svc = Fandor()
    h = Host("plane_9", plane, svc)
    assert h.plane_id == "plane_9" and h._plane_id == "plane_9"
    assert h.plane_props is plane and h._plane_props is plane and h._fandor is svc
    kw = Host(plane_id="p", plane_props=plane, fandor=svc)
    assert kw.plane_props is plane and kw._fandor is svc
    for attr, value in (("plane_id", "x"), ("plane_props", plane)):
        with pytest.raises(AttributeError):
            setattr(h, attr, value)


@pytest.mark.parametrize("kwargs", [{"plane_props": q.BoxProperties()}, {"plane_id": None},
                                    {"plane_props": "xy"}])
def test_constructor_refuses_wrong_types(kwargs):
    with pytest.raises(TypeError):
        CoreTessik(**kwargs)


def test_extra_keywords_go_to_the_next_initialiser():
    class Widget:
        def __init__(self, parent=None, **kw):
            self.parent = parent
            self.rest = kw

    class Panel(CoreTessik, Widget):
        pass

    p = Panel("plane_2", parent="window")
    assert p.parent == "window" and p.rest == {} and p.plane_id == "plane_2"
    p.create_rectangle(0, 0)
    assert len(p.get_all_shape_ids()) == 1
    with pytest.raises(TypeError):
        CoreTessik(parent="window")
    with pytest.raises(TypeError):
        Host("p", None, None, "extra positional")


def test_initialisation_order_and_no_import_warning():
    # The next initialiser runs before the C++ part exists; a debug build of
    # pybind11 warns at import for a hand-made C++ __init__, which this
    # manager must not use (a child: a module imports once per process).
    order = []

    class Widget:
        def __init__(self, **kw):
            order.append(("widget", kw))

    class Panel(RecordingHooks, CoreTessik, Widget):
        pass

    p = Panel("plane_3", fandor=None, title="t")
    assert order == [("widget", {"title": "t"})] and p.plane_id == "plane_3" and p.log == []
    script = textwrap.dedent("""
        import importlib, pkgutil, warnings
        import nimbal
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            for m in pkgutil.walk_packages(nimbal.__path__, "nimbal."):
                importlib.import_module(m.name)
        print([f"{w.category.__name__}: {w.message}" for w in caught])
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.strip() == "[]"
    assert list(inspect.signature(CoreTessik.__init__).parameters) == [
        "self", "plane_id", "plane_props", "fandor", "kwargs"]


# ---- names (the shared id and name rules: test_ids_and_names.py) ----

def test_names_count_hidden_components_and_direct_assignment(host):
    a = host.create_rectangle(0, 0)
    b = host.create_rectangle(10, 10)
    assert (a.name, b.name) == ("Rectangle_1", "Rectangle_2")
    host.union_shapes([a.shape_id, b.shape_id])
    assert host.create_rectangle(50, 50).name == "Rectangle_3"
    a.name = "Rectangle_40"  # behind the manager's back
    assert host._generate_shape_name(RECT) == "Rectangle_41"
    host.rename_shape(a.shape_id, "A")
    assert host._generate_shape_name(RECT) == "Rectangle_4"


def test_registry_queries_include_hidden_components(host):
    a, b, c = (host.create_rectangle(i * 10.0, 0).shape_id for i in range(3))
    d = host.union_shapes([a, b])
    assert host.get_all_shape_ids() == [a, b, c, d]
    assert host.get_shape(a).parent_id == d and host.get_shape(b) in host.get_shape(d).components
    assert host.get_shape("nope") is None
    ids = host.get_all_shape_ids()
    ids.append("x")
    assert host.get_all_shape_ids() == [a, b, c, d]
    assert list(host._shapes) == [a, b, c, d] and host._shapes[d] is host.get_shape(d)


# ---- undo ----

def test_undo_and_redo_of_a_creation(host):
    ms = host.create_rectangle(0, 0)
    sid = ms.shape_id
    assert host.events() == [("undo_redo", True, False), ("created", sid)]
    host.undo()
    assert host.events() == [("removed", sid), ("undo_redo", False, True)]
    assert sid not in host._shapes
    host.redo()
    assert host.events() == [("created", sid), ("undo_redo", True, False)]
    assert host.get_shape(sid).name == ms.name
    host.undo()
    host.undo()  # nothing left: no hook
    host.redo()
    host.redo()
    assert host.events() == [("removed", sid), ("undo_redo", False, True),
                             ("created", sid), ("undo_redo", True, False)]


def test_redo_brings_a_new_record_with_the_same_contents(host):
    ms = host.create_rectangle(0, 0, name="R")
    first = host.create_circle(100, 0)
    host.undo()
    host.undo()
    host.create_line((0, 0), (5, 5))  # a new edit clears the redo stack
    assert not host.can_redo
    host.undo()
    host.redo()
    line_id = host.get_all_shape_ids()[-1]
    assert host.get_shape(line_id).shape_type == ShapeType.LINE
    assert ms.shape_id not in host._shapes and first.shape_id not in host._shapes

    h = Host()
    r = h.create_rectangle(1, 2)
    c = h.create_circle(3, 4)
    h.undo()
    h.undo()
    h.log.clear()
    h.redo()
    again = h.get_shape(r.shape_id)
    assert again is not r and h.log == [("created", r.shape_id, again), ("undo_redo", True, True)]
    assert (again.name, again.color, again.shape) == (r.name, r.color, r.shape)
    assert again.properties == r.properties
    h.redo()
    assert h.get_all_shape_ids() == [r.shape_id, c.shape_id]


def test_undo_and_redo_of_a_union(host):
    a = host.create_rectangle(0, 0)
    b = host.create_rectangle(30, 20)
    d = host.union_shapes([a.shape_id, b.shape_id])
    host.log.clear()
    host.undo()
    assert host.events() == [("removed", d), ("created", a.shape_id), ("created", b.shape_id),
                             ("undo_redo", True, True)]
    assert host.get_shape(a.shape_id) is a and a.parent_id is None and d not in host._shapes
    host.redo()
    assert host.events() == [("removed", a.shape_id), ("removed", b.shape_id), ("created", d),
                             ("undo_redo", True, False)]
    union = host.get_shape(d)
    assert list(union.components) == [a, b] and union.components[0] is a and a.parent_id == d


def test_undo_and_redo_of_clear_all(host):
    a = host.create_rectangle(0, 0).shape_id
    b = host.create_rectangle(30, 20).shape_id
    c = host.create_circle(200, 0).shape_id
    d = host.union_shapes([a, b])
    host.log.clear()
    host.clear_all()
    assert host.events() == [("undo_redo", True, False), ("cleared",)] and len(host._shapes) == 0
    assert host._undo_redo._undo_stack[-1].description == "Clear all sketch shapes"
    host.undo()
    assert host.events() == [("created", c), ("created", d), ("undo_redo", True, True)]
    assert host.get_all_shape_ids() == [a, b, c, d]
    assert [m.shape_id for m in host.get_shape(d).components] == [a, b]
    assert host.get_shape(d).components[0] is host.get_shape(a)
    host.redo()
    assert host.events() == [("cleared",), ("undo_redo", True, False)] and len(host._shapes) == 0


def test_a_state_overwrites_a_top_level_record_in_place(host):
    ms = host.create_rectangle(0, 0)
    snap = hathel._ShapeSnapshot.from_managed(ms)
    snap.name = "Renamed"
    host.log.clear()
    host._apply_state({ms.shape_id: snap})
    assert host.log == [("updated", ms.shape_id, ms)] and ms.name == "Renamed"
    assert host._generate_shape_name(RECT) == "Rectangle_1"


def test_the_undo_stack_keeps_fifty(host):
    ids = [host.create_line((0, 0), (i + 1.0, 0)).shape_id for i in range(51)]
    stack = host._undo_redo._undo_stack
    assert len(stack) == 50
    for _ in range(60):
        host.undo()
    assert host.get_all_shape_ids() == ids[:1] and not host.can_undo


def test_push_undo_stores_the_maps_and_takes_the_flag_by_keyword(host):
    before, after = hathel.State(), hathel.State()
    host._push_undo("Mine", before, after, redo_clears_all=True)
    cmd = host._undo_redo.peek_last()
    assert cmd.description == "Mine" and cmd.redo_clears_all and cmd.before is before
    assert host.events() == [("undo_redo", True, False)]
    with pytest.raises(TypeError):
        host._push_undo("Mine", {}, {}, True)


def test_a_raising_hook_finds_the_undo_wholly_done(host):
    ms = host.create_rectangle(0, 0)

    class Boom(Exception):
        pass

    def removed(shape_id):
        raise Boom()

    host._notify_shape_removed = removed
    host.log.clear()
    with pytest.raises(Boom):
        host.undo()
    # The record left and the command moved before the hook was called; the
    # hooks after it were called all the same.
    assert not host.can_undo and host.can_redo and ms.shape_id not in host._shapes
    assert host.events() == [("undo_redo", False, True)]
    del host._notify_shape_removed
    host.redo()
    assert host.can_undo and not host.can_redo and ms.shape_id in host._shapes


# ---- mended faults ----

def test_editing_a_restored_record_in_place_leaves_the_history_intact(host):
    ms = host.create_rectangle(0, 0, width=10.0)
    host.undo()
    host.redo()
    again = host.get_shape(ms.shape_id)
    again.properties.width = 999.0  # a host edits the live record
    host.undo()
    host.redo()
    assert host.get_shape(ms.shape_id).properties.width == 10.0
    assert host._undo_redo._undo_stack[-1].after[ms.shape_id].properties.width == 10.0


def test_undo_of_clear_all_restores_components_listed_after_their_parent(host):
    a, b, c = (host.create_rectangle(i * 20.0, 0).shape_id for i in range(3))
    u1 = host.union_shapes([a, b])
    u2 = host.union_shapes([u1, c])
    snap = hathel._ShapeSnapshot.from_managed(host.get_shape(a))
    host._apply_state({a: None})  # a hidden component leaves ...
    host._apply_state({a: snap})  # ... and comes back at the end of the registry
    assert host.get_all_shape_ids()[-1] == a
    assert host.get_shape(u1).components[0] is host.get_shape(a)
    host.clear_all()
    host.undo()
    inner = host.get_shape(u1)
    assert [m.shape_id for m in inner.components] == [a, b]
    assert inner.components[0] is host.get_shape(a)
    assert [m.shape_id for m in host.get_shape(u2).components] == [u1, c]


@pytest.mark.parametrize("make", [corvath.CoreCorvath, CoreTessik])
@pytest.mark.parametrize("before, after, named", [(1, 2, "before"), ({}, 2, "after"), (1, {}, "before")])
def test_push_undo_names_the_first_refused_state(make, before, after, named):
    with pytest.raises(TypeError, match=f"^{named} must be"):
        make()._push_undo("Mine", before, after)
