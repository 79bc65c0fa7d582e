"""Every hook is true when it is called, and a host's copy of the model kept
from the hooks alone (walk.HookCopy, which also checks each hook as it is
called) is the registry, hidden components included: after a load, after
undo and redo of hidden components' edits, after a boolean given a hidden
id, and when the host runs an operation from inside a hook."""

import pytest

import walk
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS


class Events:
    """Logs each hook's name and id, as well as keeping the copy."""

    def __init__(self, *args, **kwargs):
        self.events = []
        super().__init__(*args, **kwargs)

    def _notify_shape_created(self, shape_id, ms):
        self.events.append(("created", shape_id))
        super()._notify_shape_created(shape_id, ms)

    def _notify_shape_updated(self, shape_id, ms):
        self.events.append(("updated", shape_id))
        super()._notify_shape_updated(shape_id, ms)

    def _notify_shape_removed(self, shape_id):
        self.events.append(("removed", shape_id))
        super()._notify_shape_removed(shape_id)

    def _notify_all_cleared(self):
        self.events.append(("cleared",))
        super()._notify_all_cleared()

    def _notify_undo_redo_changed(self, can_undo, can_redo):
        self.events.append(("undo_redo", can_undo, can_redo))
        super()._notify_undo_redo_changed(can_undo, can_redo)

    def taken(self):
        out, self.events = self.events, []
        return out


class Geometry(Events, walk.GeometryCopy):
    pass


class Sketch(Events, walk.SketchCopy):
    def __init__(self):
        super().__init__("plane_1", q.PlaneProperties())


def geometry_pieces(m, n=3):
    return [m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0,
                                                  translation=q.Translation(x=6.0 * i))).shape_id
            for i in range(n)]


def sketch_pieces(t, n=3):
    return [t.create_rectangle(6.0 * i, 0.0, 10.0, 10.0).shape_id for i in range(n)]


MANAGERS = {"geometry": (Geometry, geometry_pieces), "sketch": (Sketch, sketch_pieces)}


def agrees(m):
    assert walk.copy_difference(m) is None


# ---- hidden components ----

EDITS = {"recolour": lambda m, sid: m.update_shape_color(sid, (0.9, 0.1, 0.2)),
         "rename": lambda m, sid: m.rename_shape(sid, "Kept")}


def union_undone_and_redone(m, u):
    """Gives back the steps that then undo and redo the edit."""
    m.undo()
    m.undo()
    m.redo()
    return m.redo, m.undo


def holder_removed_and_brought_back(m, u):
    m.remove_shape(u)
    m.undo()
    return m.undo, m.redo


@pytest.mark.parametrize("manager", MANAGERS)
@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("between", [union_undone_and_redone, holder_removed_and_brought_back])
def test_an_undone_or_redone_edit_of_a_hidden_component_is_announced(manager, edit, between):
    """The edit names the hidden component; so do its undo and its redo
    after the union holding it was undone and redone, or removed and
    brought back."""
    cls, pieces = MANAGERS[manager]
    m = cls()
    a, b, _ = pieces(m)
    u = m.union_shapes([a, b])
    assert EDITS[edit](m, a)
    assert ("updated", a) in m.taken()
    steps = between(m, u)
    agrees(m)
    for step in steps:
        m.taken()
        step()
        assert ("updated", a) in m.taken()
        agrees(m)
        assert m.copy[a] == walk.told(m.get_shape(a))


@pytest.mark.parametrize("manager", MANAGERS)
@pytest.mark.parametrize("op", ["union_shapes", "subtract_shapes"])
def test_a_hidden_id_given_to_a_boolean_stays_and_is_not_removed(manager, op):
    cls, pieces = MANAGERS[manager]
    m = cls()
    a, b, c, d = pieces(m, 4)
    u = m.union_shapes([a, b])
    assert m.update_shape_color(a, (0.1, 0.2, 0.3))  # the host holds a, hidden
    m.taken()
    new = getattr(m, op)([a, c, d])
    assert new is not None and m.get_shape(a).parent_id == u
    assert m.taken()[:2] == [("removed", c), ("removed", d)]
    agrees(m)
    assert a in m.copy


# ---- a load ----

def saved_model(tmp_path):
    m = CoreCorvath()
    a, b, c = geometry_pieces(m)
    u = m.union_shapes([a, b])
    m.fillet_shape(u, q.FilletProperties(fillet_radius=0.5))
    plane = m.create_plane_from_standard(StandardPlane.XY)
    sk = m.create_sketch(plane.shape_id).shape_id
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 10.0, 6.0)
    assert m.commit_sketch(sk, tessik)
    m.extrude_shape(sk, q.ExtrudeProperties(depth=3.0))
    path = str(tmp_path / "model.vrex")
    assert PS.save_project(path, m)
    return path


def test_a_load_announces_the_model_as_loaded(tmp_path):
    path = saved_model(tmp_path)
    m = Geometry()
    geometry_pieces(m, 1)
    m.taken()
    assert PS.load_project(path, m)
    top = [sid for sid, ms in m._shapes.items() if ms.parent_id is None]
    assert m.taken() == [("cleared",), *[("created", sid) for sid in top], ("undo_redo", False, False)]
    assert not m.untrue
    agrees(m)
    assert set(m.copy) == set(top)


def test_each_undo_state_is_the_stacks_when_the_hook_is_called(tmp_path):
    """A commit that takes the place of "Create sketch" takes a command off
    and pushes one: both hooks give the stacks as they stand."""
    m = Geometry()
    plane = m.create_plane_from_standard(StandardPlane.XY)
    m.clear_undo_history()
    sk = m.create_sketch(plane.shape_id).shape_id
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 10.0, 6.0)
    m.taken()
    assert m.commit_sketch(sk, tessik)
    states = [e for e in m.taken() if e[0] == "undo_redo"]
    assert states == [("undo_redo", True, False)] * 2
    assert not m.untrue


# ---- operations a host runs from inside a hook ----

HOOKS = ["_notify_shape_created", "_notify_shape_updated", "_notify_shape_removed", "_notify_all_cleared",
         "_notify_undo_redo_changed"]


class Helping:
    """A host that runs an operation calling the same hook from inside that
    hook (`acting_in`), the first time it is called, as a host writes it:
    in the hook itself. A helper shape is made from inside the created and
    the undo state hooks, the spare shape renamed from inside the updated
    hook and removed from inside the removed hook, and the registry cleared
    again from inside the cleared hook."""

    acting_in = None
    spare = None

    def __init__(self, *args, **kwargs):
        self.helpers = []
        super().__init__(*args, **kwargs)

    def _notify_shape_created(self, shape_id, ms):
        super()._notify_shape_created(shape_id, ms)
        if self.acting_in == "_notify_shape_created" and not self.helpers:
            self.helpers.append(None)  # the helper's own created hook comes in here again
            self.helpers[0] = (self.create_shape(T.SPHERE, q.SphereProperties(radius=2.0)).shape_id
                               if isinstance(self, CoreCorvath) else self.create_circle(50.0, 0.0, 2.0).shape_id)

    def _notify_shape_updated(self, shape_id, ms):
        super()._notify_shape_updated(shape_id, ms)
        if self.acting_in == "_notify_shape_updated" and not self.helpers:
            self.helpers.append(self.spare)
            self.rename_shape(self.spare, "Spare")

    def _notify_shape_removed(self, shape_id):
        super()._notify_shape_removed(shape_id)
        if self.acting_in == "_notify_shape_removed" and not self.helpers:
            self.helpers.append(self.spare)
            self.remove_shape(self.spare)

    def _notify_all_cleared(self):
        super()._notify_all_cleared()
        if self.acting_in == "_notify_all_cleared" and not self.helpers:
            self.helpers.append(None)
            self.clear_all()

    def _notify_undo_redo_changed(self, can_undo, can_redo):
        super()._notify_undo_redo_changed(can_undo, can_redo)
        if self.acting_in == "_notify_undo_redo_changed" and not self.helpers:
            self.helpers.append(None)  # the helper's own hooks come in here again
            self.helpers[0] = (self.create_shape(T.SPHERE, q.SphereProperties(radius=2.0)).shape_id
                               if isinstance(self, CoreCorvath) else self.create_circle(50.0, 0.0, 2.0).shape_id)


class HelpingGeometry(Helping, Geometry):
    pass


class HelpingSketch(Helping, Sketch):
    pass


def nested_hook_came(events, hook, helper):
    """Whether the operation run inside `hook` called that hook too."""
    if hook == "_notify_shape_created":
        return ("created", helper) in events
    if hook == "_notify_shape_updated":
        return ("updated", helper) in events
    if hook == "_notify_shape_removed":
        return ("removed", helper) in events
    if hook == "_notify_all_cleared":
        return events.count(("cleared",)) == 2
    at = events.index(("created", helper))
    return [e[0] for e in events[at - 2:at]] == ["undo_redo", "undo_redo"]


@pytest.mark.parametrize("manager", MANAGERS)
@pytest.mark.parametrize("hook", HOOKS)
def test_an_operation_run_from_inside_a_hook_calls_its_own_hooks(manager, hook):
    """Steps that call each hook (the undo state, created, updated by a
    recolour, removed, cleared); the host runs an operation from inside one
    of them."""
    host = HelpingGeometry() if manager == "geometry" else HelpingSketch()
    a, b, host.spare = MANAGERS[manager][1](host)
    host.taken()
    host.acting_in = hook
    MANAGERS[manager][1](host, 1)
    host.update_shape_color(a, (0.5, 0.5, 0.5))
    host.remove_shape(b)
    host.clear_all()
    (helper,) = host.helpers
    assert nested_hook_came(host.events, hook, helper), host.events
    assert not host.untrue
    agrees(host)


@pytest.mark.parametrize("manager", MANAGERS)
def test_a_shape_a_hook_hides_is_not_announced_created_after(manager):
    """A decomposition announces its components created; the host unites
    the first with the second from inside the first's hook. The second's
    created hook, called after, would name a hidden shape: it is not
    called."""
    cls, pieces = MANAGERS[manager]

    class Host(cls):
        united = None

        def _notify_shape_created(self, shape_id, ms):
            super()._notify_shape_created(shape_id, ms)
            if self.armed and self.united is None:
                self.united = self.union_shapes(self.parts)

    host = Host()
    host.armed = False
    a, b, c = pieces(host)
    host.parts = [a, b]
    u = host.union_shapes([a, b])
    host.taken()
    host.armed = True
    assert host.decompose_shape(u) == [a, b]
    events = host.taken()
    assert ("created", host.united) in events
    assert events.index(("created", a)) < events.index(("removed", b))
    assert ("created", b) not in events
    assert not host.untrue
    agrees(host)
