"""Hooks that name a hidden component: an edit announced for one is
announced again, the same way, by its undo and its redo, and a hidden
component the host was told of is named removed when it leaves the registry
with what holds it. A host's copy of the model kept from the hooks alone
(walk.HookCopy) then agrees with the registry after each step."""

import pytest

import walk
from nimbal import kernel as k
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q


class Geometry(walk.GeometryCopy):
    def __init__(self):
        self.events = []
        super().__init__()

    def _notify_shape_updated(self, shape_id, ms):
        self.events.append(("updated", shape_id))
        super()._notify_shape_updated(shape_id, ms)

    def _notify_shape_removed(self, shape_id):
        self.events.append(("removed", shape_id))
        super()._notify_shape_removed(shape_id)


def box(m, size, x=0.0):
    return m.create_shape(T.BOX, q.BoxProperties(width=size, height=size, depth=size,
                                                 translation=q.Translation(x=x))).shape_id


def nested(m):
    """A union of a union of two boxes and a third box: `inner` is hidden
    two levels down."""
    inner, b = box(m, 10.0), box(m, 6.0, 8.0)
    u1 = m.union_shapes([inner, b])
    u2 = m.union_shapes([u1, box(m, 4.0, 20.0)])
    return {"inner": inner, "u1": u1, "u2": u2}


def extruded_sketch(m):
    plane = m.create_plane_from_standard(StandardPlane.XY)
    sk = m.create_sketch(plane.shape_id).shape_id
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 20.0, 10.0)
    assert m.commit_sketch(sk, tessik)
    ext = m.extrude_shape(sk, q.ExtrudeProperties(depth=5.0))
    return {"plane": plane.shape_id, "sketch": sk, "extrude": ext}


def moved(m, plane_id):
    p = m.get_shape(plane_id).properties.to_dict()
    p.update(source="custom", translation={"x": 0.0, "y": 0.0, "z": 9.0}, rotation={"x": 0.0, "y": 0.0, "z": 0.0})
    return q.PlaneProperties.from_dict(p)


def told_of(ids, m):
    m.update_shape_color(ids["inner"], (0.9, 0.1, 0.1))
    return ids


# (name, model, edit, the hidden ids the edit names updated)
HIDDEN_EDITS = [
    ("colour", nested, lambda m, ids: m.update_shape_color(ids["inner"], (0.9, 0.1, 0.1)), ["inner"]),
    ("rename", nested, lambda m, ids: m.rename_shape(ids["inner"], "Inner"), ["inner"]),
    ("edit", nested, lambda m, ids: m.update_shape(ids["inner"], q.BoxProperties(width=12.0, height=12.0,
                                                                                   depth=12.0)), ["u1"]),
    # The host holds the component (its colour was announced): its own new
    # shape is announced too, after the operation's hooks.
    ("edit of a component the host holds", lambda m: told_of(nested(m), m),
     lambda m, ids: m.update_shape(ids["inner"], q.BoxProperties(width=12.0, height=12.0, depth=12.0)),
     ["u1", "inner"]),
    ("moved plane", extruded_sketch, lambda m, ids: m.update_shape(ids["plane"], moved(m, ids["plane"])), ["sketch"]),
]


@pytest.mark.parametrize("name, build, edit, named", HIDDEN_EDITS, ids=[e[0] for e in HIDDEN_EDITS])
def test_undo_and_redo_announce_a_hidden_edit_again(name, build, edit, named):
    m = Geometry()
    ids = build(m)
    m.events.clear()
    edit(m, ids)
    hidden = [("updated", ids[n]) for n in named]
    assert all(m.get_shape(ids[n]).parent_id is not None for n in named)
    edited = [e for e in m.events if e in hidden]
    assert sorted(edited) == sorted(hidden) and walk.copy_difference(m) is None
    for step in (m.undo, m.redo, m.undo, m.redo):
        m.events.clear()
        step()
        assert sorted(e for e in m.events if e in hidden) == sorted(hidden), step.__name__
        assert walk.copy_difference(m) is None, step.__name__


def test_a_told_hidden_component_is_named_removed_when_it_leaves_with_its_holder():
    m = Geometry()
    ids = nested(m)
    m.update_shape_color(ids["inner"], (0.9, 0.1, 0.1))
    m.events.clear()
    m.remove_shape(ids["u2"])
    # The removed union's own hook, then the component the host holds.
    assert m.events == [("removed", ids["u2"]), ("removed", ids["inner"])]
    assert walk.copy_difference(m) is None and ids["inner"] not in m.copy
    m.undo()  # back, hidden: nothing to tell until it changes again
    assert ids["inner"] not in m.copy and walk.copy_difference(m) is None
    m.update_shape_color(ids["inner"], (0.1, 0.9, 0.1))
    m.clear_all()
    assert m.copy == {} and walk.copy_difference(m) is None
    m.undo()
    assert walk.copy_difference(m) is None


def test_a_hidden_element_of_the_sketch_manager_is_followed_the_same_way():
    plane = walk.CoreCorvath().create_plane_from_standard(StandardPlane.XZ)
    s = walk.SketchCopy(plane.shape_id, plane.properties)
    r = s.create_rectangle(0.0, 0.0, 20.0, 10.0).shape_id
    c = s.create_circle(20.0, 5.0, 6.0).shape_id
    u = s.union_shapes([r, c])
    s.update_shape_color(r, (0.9, 0.1, 0.1))
    s.rename_shape(c, "Round")
    area = k.area(s.get_shape(u).shape)
    assert s.update_shape(c, q.CircleProperties(radius=9.0, local_u=20.0, local_v=5.0, plane_id=plane.shape_id))
    assert k.area(s.get_shape(u).shape) > area
    for step in (s.undo, s.undo, s.undo, s.redo, s.redo, s.redo, s.undo):
        step()
        assert walk.copy_difference(s) is None, step.__name__
    assert s.copy[r][3] == (0.9, 0.1, 0.1) and s.copy[c][2] == "Round"
