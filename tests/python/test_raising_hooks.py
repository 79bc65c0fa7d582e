"""A host's hook override that raises (a bug, a closed widget) finds the
operation wholly done: the registry and both undo stacks are complete before
the first hook is called, the exception reaches the caller, the other hooks
are called all the same, and an undo followed by a redo gives back the same
model. Each operation that calls hooks is run once per hook it calls, with
that hook raising, against a twin whose hooks do not raise."""

import pytest

import walk
from nimbal import kernel as k
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS

HOOKS = ["created", "updated", "removed", "cleared", "undo_redo"]


class Boom(Exception):
    pass


def measure(shape):
    if shape is None:
        return None
    return tuple(round(x, 6) for x in (k.volume(shape), k.area(shape), *k.bounding_box(shape)))


def model(m):
    """Every entry with its fields, links and measured geometry, and the
    commands of both stacks."""
    entries = [(sid, ms.shape_type, ms.name, tuple(ms.color),
                ms.properties.to_dict() if ms.properties is not None else None, ms.parent_id,
                tuple(c.shape_id for c in ms.components), measure(ms.shape))
               for sid, ms in m._shapes.items()]
    stacks = m._undo_redo
    return (entries, [c.description for c in stacks._undo_stack], [c.description for c in stacks._redo_stack])


class Raising:
    """Mixed into a manager: ids drawn from a counter (so a twin draws the
    same ones), every hook logged, the model taken at the first hook, and
    one hook raising when asked."""

    def __init__(self, *args, **kwargs):
        self.count = 0
        self.raising = None
        self.calls = []
        self.at_first_hook = None
        super().__init__(*args, **kwargs)

    def _new_shape_id(self, shape_type):
        self.count += 1
        return f"{shape_type.value}_{self.count:08x}"

    def _hook(self, name):
        if self.at_first_hook is None:
            self.at_first_hook = model(self)
        self.calls.append(name)
        if name == self.raising:
            raise Boom(name)

    def _notify_shape_created(self, shape_id, ms):
        self._hook("created")

    def _notify_shape_updated(self, shape_id, ms):
        self._hook("updated")

    def _notify_shape_removed(self, shape_id):
        self._hook("removed")

    def _notify_all_cleared(self):
        self._hook("cleared")

    def _notify_undo_redo_changed(self, can_undo, can_redo):
        self._hook("undo_redo")


class Geometry(Raising, CoreCorvath):
    pass


class Sketch(Raising, CoreTessik):
    pass


def box(m, size=10.0, x=0.0):
    return m.create_shape(T.BOX, q.BoxProperties(width=size, height=size, depth=size,
                                                 translation=q.Translation(x=x))).shape_id


def drawing(plane, width):
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, width, 20.0)
    return tessik


def geometry_model(m):
    """A plane with a sketch extruded, a union of a fillet and a box, loose
    shapes of every kind the operations below take, and a history."""
    ids = {}
    plane = m.create_plane_from_standard(StandardPlane.XY)
    ids["plane"] = plane.shape_id
    ids["sketch"] = m.create_sketch(plane.shape_id).shape_id
    assert m.commit_sketch(ids["sketch"], drawing(plane, 30.0))
    ids["extrude"] = m.extrude_shape(ids["sketch"], q.ExtrudeProperties(depth=5.0))
    ids["inner"] = box(m)
    ids["fillet"] = m.fillet_shape(ids["inner"], q.FilletProperties(fillet_radius=1.0, edge_indices=[0]))
    ids["other"] = box(m, 8.0, 5.0)
    ids["union"] = m.union_shapes([ids["fillet"], ids["other"]])
    ids["a"], ids["b"] = box(m, 10.0, 40.0), box(m, 6.0, 43.0)
    ids["rect"] = m.create_shape(T.RECTANGLE, q.RectangleProperties(width=20.0, height=10.0)).shape_id
    ids["poly"] = m.create_shape(T.POLYLINE, q.PolylineProperties(
        points=[(0.0, 0.0, 0.0), (20.0, 0.0, 0.0), (20.0, 20.0, 0.0)])).shape_id
    m.rename_shape(ids["a"], "Kept")
    m.update_shape_color(ids["inner"], (0.9, 0.1, 0.1))  # a hidden component the host was told of
    return ids


def save_of_geometry_model(tmp_path):
    path = str(tmp_path / "model.vrex")
    src = CoreCorvath()
    geometry_model(src)
    assert PS.save_project(path, src)
    return path


def moved_plane(m, ids):
    p = m.get_shape(ids["plane"]).properties.to_dict()
    p.update(source="custom", translation={"x": 0.0, "y": 0.0, "z": 7.0}, rotation={"x": 30.0, "y": 0.0, "z": 0.0})
    return q.PlaneProperties.from_dict(p)


GEOMETRY_OPS = {
    "create": lambda m, ids, tmp: m.create_shape(T.CYLINDER, q.CylinderProperties(radius=3.0, height=9.0)),
    "create plane": lambda m, ids, tmp: m.create_plane_from_standard(StandardPlane.YZ),
    "union": lambda m, ids, tmp: m.union_shapes([ids["a"], ids["b"]]),
    "subtraction": lambda m, ids, tmp: m.subtract_shapes([ids["a"], ids["b"]]),
    "array": lambda m, ids, tmp: m.create_shape_array(ids["a"], q.ArrayProperties(count_x=2, spacing_x=30.0)),
    "fillet": lambda m, ids, tmp: m.fillet_shape(ids["a"], q.FilletProperties(fillet_radius=1.0)),
    "corner round": lambda m, ids, tmp: m.corner_round_shape(ids["rect"], q.CornerRoundProperties(
        corner_radius=2.0)),
    "polyline round": lambda m, ids, tmp: m.polyline_round_shape(ids["poly"], q.PolylineRoundProperties(
        corner_radius=2.0)),
    "extrude": lambda m, ids, tmp: m.extrude_shape(ids["rect"], q.ExtrudeProperties(depth=4.0)),
    "split": lambda m, ids, tmp: m.split_to_faces(ids["a"]),
    "decompose": lambda m, ids, tmp: m.decompose_shape(ids["union"]),
    "remove": lambda m, ids, tmp: m.remove_shape(ids["union"]),
    "update": lambda m, ids, tmp: m.update_shape(ids["a"], q.BoxProperties(width=12.0)),
    "update hidden": lambda m, ids, tmp: m.update_shape(ids["inner"], q.BoxProperties(width=12.0, height=12.0,
                                                                                      depth=12.0)),
    "move plane": lambda m, ids, tmp: m.update_shape(ids["plane"], moved_plane(m, ids)),
    "colour": lambda m, ids, tmp: m.update_shape_color(ids["a"], (0.1, 0.2, 0.3)),
    "colour hidden": lambda m, ids, tmp: m.update_shape_color(ids["other"], (0.1, 0.2, 0.3)),
    "rename hidden": lambda m, ids, tmp: m.rename_shape(ids["inner"], "Inner"),
    "create sketch": lambda m, ids, tmp: m.create_sketch(ids["plane"]),
    "commit profile": lambda m, ids, tmp: m.commit_sketch(ids["sketch"], drawing(m.get_shape(ids["plane"]), 45.0)),
    "commit top-level sketch": lambda m, ids, tmp: m.commit_sketch(ids["new sketch"],
                                                                   drawing(m.get_shape(ids["plane"]), 45.0)),
    "restore plane": lambda m, ids, tmp: m.restore_plane("plane_saved", q.PlaneProperties()),
    "restore sketch": lambda m, ids, tmp: m.restore_sketch(
        "sketch_saved", q.SketchProperties(plane_id=ids["plane"]), drawing(m.get_shape(ids["plane"]), 10.0)),
    "undo": lambda m, ids, tmp: m.undo(),
    "redo": lambda m, ids, tmp: m.redo(),
    "clear": lambda m, ids, tmp: m.clear_all(),
    "load": lambda m, ids, tmp: PS.load_project(tmp["path"], m),
}

# Steps taken, hooks not raising, between the model and the operation.
GEOMETRY_BEFORE = {
    "undo": lambda m, ids: m.union_shapes([ids["a"], ids["b"]]),
    "redo": lambda m, ids: (m.union_shapes([ids["a"], ids["b"]]), m.undo()),
    # Created just before: the commit takes the creation into its command.
    "commit top-level sketch": lambda m, ids: ids.update({"new sketch": m.create_sketch(ids["plane"]).shape_id}),
}


def run_raising(make, build, op, before, tmp):
    """Runs `op` on a twin, then once for each hook the twin called, with
    that hook raising; compares each run with the twin, after the operation,
    after an undo and after the redo."""
    twin = make()
    ids = build(twin)
    before(twin, ids)
    twin.calls.clear()
    op(twin, ids, tmp)
    done, calls = model(twin), list(twin.calls)
    fired = [h for h in HOOKS if h in calls]
    twin.undo()
    undone = model(twin)
    assert fired, "the operation calls no hook"
    for hook in fired:
        m = make()
        ids = build(m)
        before(m, ids)
        m.calls.clear()
        m.at_first_hook = None
        m.raising = hook
        with pytest.raises(Boom):
            op(m, ids, tmp)
        m.raising = None
        # Complete before the first hook, wholly done after it, and every
        # hook was called.
        assert m.at_first_hook == model(m), hook
        assert model(m) == done, hook
        assert m.calls == calls, hook
        assert walk.check_links(m) is None, hook
        m.undo()
        assert model(m) == undone, hook
        m.redo()
        assert model(m) == done, hook
        assert walk.check_links(m) is None, hook


@pytest.mark.parametrize("name", GEOMETRY_OPS)
def test_a_raising_hook_finds_a_geometry_operation_wholly_done(name, tmp_path):
    tmp = {"path": save_of_geometry_model(tmp_path)} if name == "load" else {}
    run_raising(Geometry, geometry_model, GEOMETRY_OPS[name], GEOMETRY_BEFORE.get(name, lambda m, ids: None), tmp)


def sketch_model(s):
    ids = {}
    ids["r"] = s.create_rectangle(0.0, 0.0, 30.0, 20.0).shape_id
    ids["c"] = s.create_circle(30.0, 10.0, 8.0).shape_id
    ids["inner"] = s.create_circle(-20.0, 0.0, 5.0).shape_id
    ids["outer"] = s.create_rectangle(-20.0, 0.0, 6.0, 6.0).shape_id
    ids["u1"] = s.union_shapes([ids["inner"], ids["outer"]])
    ids["line"] = s.create_line((0.0, -30.0), (40.0, -30.0)).shape_id
    ids["u2"] = s.union_shapes([ids["u1"], s.create_rectangle(-30.0, 0.0, 5.0, 5.0).shape_id])
    s.update_shape_color(ids["inner"], (0.9, 0.1, 0.1))  # a hidden component the host was told of
    return ids


def new_sketch():
    plane = CoreCorvath().create_plane_from_standard(StandardPlane.XZ)
    return Sketch("plane_1", plane.properties)


SKETCH_OPS = {
    "create": lambda s, ids, tmp: s.create_circle(50.0, 50.0, 4.0),
    "union": lambda s, ids, tmp: s.union_shapes([ids["r"], ids["c"]]),
    "subtraction": lambda s, ids, tmp: s.subtract_shapes([ids["r"], ids["c"]]),
    "decompose": lambda s, ids, tmp: s.decompose_shape(ids["u2"]),
    "remove": lambda s, ids, tmp: s.remove_shape(ids["u2"]),
    "update": lambda s, ids, tmp: s.update_shape(ids["r"], q.RectangleProperties(width=12.0, height=9.0)),
    "update hidden": lambda s, ids, tmp: s.update_shape(ids["inner"], q.CircleProperties(radius=6.0,
                                                                                         local_u=-20.0)),
    "colour hidden": lambda s, ids, tmp: s.update_shape_color(ids["outer"], (0.1, 0.2, 0.3)),
    "rename hidden": lambda s, ids, tmp: s.rename_shape(ids["inner"], "Inner"),
    "undo": lambda s, ids, tmp: s.undo(),
    "redo": lambda s, ids, tmp: s.redo(),
    "clear": lambda s, ids, tmp: s.clear_all(),
}


SKETCH_BEFORE = {
    "undo": lambda s, ids: s.union_shapes([ids["r"], ids["c"]]),
    "redo": lambda s, ids: (s.union_shapes([ids["r"], ids["c"]]), s.undo()),
}


@pytest.mark.parametrize("name", SKETCH_OPS)
def test_a_raising_hook_finds_a_sketch_operation_wholly_done(name):
    run_raising(new_sketch, sketch_model, SKETCH_OPS[name], SKETCH_BEFORE.get(name, lambda m, ids: None), {})

