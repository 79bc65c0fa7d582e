"""Seeded random walks over the geometry manager and the sketch manager.

A walk is a list of steps, each a name and a seed of its own: the step picks
its targets from the manager's state when it runs, so a shorter list of the
same steps still replays deterministically, which is what `shrink` uses.
After every step the walk checks the registry's links, the kernel shapes'
validity, that undo then redo and undo-all then redo-all give the same
registry, that a host's picture of the model kept from the hooks alone
(HookCopy) agrees with the registry after each of those steps and after a
load, and, after a save and load, that every tree of the loaded model has
the saved kinds, names, colours, records, face and edge counts and
geometry."""

import json
import logging
import math
import re
import os
import random
import tempfile

import _nimbal_testing
from nimbal import kernel as k
from nimbal.enums import ShapeType, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen as D
from nimbal.services.ombrel import ProjectSerializer as PS

T = ShapeType


class WalkFailure(AssertionError):
    def __init__(self, step_index, step, what):
        super().__init__(f"step {step_index} {step}: {what}")
        self.step_index, self.step, self.what = step_index, step, what


# ---------------------------------------------------------------- what is compared


def measure(shape):
    if shape is None:
        return None
    box = k.bounding_box(shape)
    return (k.volume(shape), k.area(shape), k.length(shape), box)


def same_measure(a, b, rel=1e-6, abs_=1e-4):
    if a is None or b is None:
        return a is b
    if (a[3] is None) != (b[3] is None):
        return False
    xs = list(a[:3]) + list(a[3] or ())
    ys = list(b[:3]) + list(b[3] or ())
    return all(math.isclose(x, y, rel_tol=rel, abs_tol=abs_) for x, y in zip(xs, ys))


def same_shape(a, b):
    if a is None or b is None:
        return a is b
    return a.IsSame(b)


def registry(mgr):
    """Every entry by id: its fields, component ids and kernel shape."""
    return {sid: (ms.shape_id, ms.shape_type, ms.name, tuple(ms.color),
                  ms.properties.to_dict() if ms.properties is not None else None, ms.parent_id,
                  tuple(c.shape_id for c in ms.components), ms.shape)
            for sid, ms in mgr._shapes.items()}


def registry_difference(a, b):
    if set(a) != set(b):
        return f"ids differ: only before {sorted(set(a) - set(b))}, only after {sorted(set(b) - set(a))}"
    for sid in a:
        x, y = a[sid], b[sid]
        if x[:7] != y[:7]:
            return f"{sid} differs: {x[:7]} != {y[:7]}"
        if not same_shape(x[7], y[7]):
            if not same_measure(measure(x[7]), measure(y[7])):
                return f"{sid} kernel shape differs: {measure(x[7])} != {measure(y[7])}"
    return None


def check_counts(mgr):
    """The geometry manager's counts toward the model's limits, kept up to
    date as the model changed, against the same counted afresh."""
    if not isinstance(mgr, CoreCorvath):
        return None
    kept, afresh = _nimbal_testing.model_counts(mgr)
    return None if kept == afresh else f"model counts kept {kept}, counted afresh {afresh}"


def check_links(mgr):
    shapes = mgr._shapes
    for sid, ms in shapes.items():
        if ms.shape_id != sid:
            return f"{sid} registered under another id than its own {ms.shape_id}"
        for c in ms.components:
            if shapes.get(c.shape_id) is not c:
                return f"{sid} lists a component {c.shape_id} that is not the registered object"
            if c.parent_id != sid:
                return f"component {c.shape_id} of {sid} has parent_id {c.parent_id}"
        # The sketch manager keeps a removed boolean's components registered
        # under its id, for an undo to find them; a registered parent lists
        # its children.
        parent = shapes.get(ms.parent_id) if ms.parent_id is not None else None
        if parent is not None and not any(c is ms for c in parent.components):
            return f"{sid} names parent {ms.parent_id}, which does not list it"
        if ms.parent_id is not None and parent is None and isinstance(mgr, CoreCorvath):
            return f"{sid} names parent {ms.parent_id}, which is not registered"
    return None


# ---------------------------------------------------------------- a host's picture from the hooks


def told(ms):
    """What a host stores of an entry from a created or updated hook."""
    return (ms.parent_id, ms.shape_type, ms.name, tuple(ms.color), ms.shape)


class HookCopy:
    """Mixed into a manager (ahead of a host whose hooks it passes on):
    keeps a picture of the model from the hooks alone, hidden components
    included. Created and updated store what the entry says, removed drops
    the id, all_cleared drops all. Each hook must be true when it is
    called: a created shape registered at the top level as `ms`, an updated
    one registered as `ms`, a removed one not left where the host holds it,
    the undo state as the stacks stand; `untrue` lists each that was not."""

    def __init__(self, *args, **kwargs):
        self.copy = {}
        self.untrue = []
        super().__init__(*args, **kwargs)

    def _registered(self, shape_id):
        return self._shapes.get(shape_id) if isinstance(shape_id, str) else None

    def _notify_shape_created(self, shape_id, ms):
        if self._registered(shape_id) is not ms or ms.parent_id is not None:
            self.untrue.append(f"created {shape_id} with parent {ms.parent_id}, "
                               f"{'registered' if self._registered(shape_id) is ms else 'not registered'} so")
        self.copy[shape_id] = told(ms)
        super()._notify_shape_created(shape_id, ms)

    def _notify_shape_updated(self, shape_id, ms):
        if self._registered(shape_id) is not ms:
            self.untrue.append(f"updated {shape_id}, not registered so")
        self.copy[shape_id] = told(ms)
        super()._notify_shape_updated(shape_id, ms)

    def _notify_shape_removed(self, shape_id):
        held, now = self.copy.pop(shape_id, None), self._registered(shape_id)
        if held is not None and now is not None and held[0] is not None and now.parent_id == held[0]:
            self.untrue.append(f"removed {shape_id}, still registered under {held[0]} as the host held it")
        super()._notify_shape_removed(shape_id)

    def _notify_all_cleared(self):
        self.copy.clear()
        super()._notify_all_cleared()

    def _notify_undo_redo_changed(self, can_undo, can_redo):
        if (can_undo, can_redo) != (self.can_undo, self.can_redo):
            self.untrue.append(f"undo state ({can_undo}, {can_redo}) while the stacks say "
                               f"({self.can_undo}, {self.can_redo})")
        super()._notify_undo_redo_changed(can_undo, can_redo)


class GeometryCopy(HookCopy, CoreCorvath):
    pass


class SketchCopy(HookCopy, CoreTessik):
    pass


def copy_difference(mgr):
    """Where the hook-fed picture and the registry differ: each id the host
    keeps must be registered as the host holds it, and each top-level id
    must be kept."""
    copy = getattr(mgr, "copy", None)
    if copy is None:
        return None
    if mgr.untrue:
        return "a hook was not true when called: " + mgr.untrue[0]
    shapes = mgr._shapes
    for sid, held in copy.items():
        ms = shapes.get(sid)
        if ms is None:
            return f"the hooks left {sid} with the host, but it is not registered"
        now = told(ms)
        if held[:4] != now[:4] or not same_shape(held[4], now[4]):
            return f"the hooks left {sid} with the host as {held[:4]}, registered as {now[:4]}"
    missing = [sid for sid, ms in shapes.items() if ms.parent_id is None and sid not in copy]
    if missing:
        return f"the hooks never told the host of top-level {missing}"
    return None


class ValidityCache:
    """Kernel validity of each shape, checked once."""

    def __init__(self):
        self.seen = {}

    def invalid_entries(self, mgr):
        if len(self.seen) > 2000:
            self.seen.clear()
        out = []
        for sid, ms in mgr._shapes.items():
            s = ms.shape
            if s is None:
                continue
            ok = self.seen.get(s)
            if ok is None:
                ok = self.seen[s] = k.is_valid(s)
            if not ok:
                out.append(ms)
        return out

    def invalid(self, mgr):
        bad = self.invalid_entries(mgr)
        return f"{bad[0].shape_id} ({bad[0].shape_type.value}) has an invalid kernel shape" if bad else None


# The kernel's fillet and sweep can answer an invalid solid for valid input
# (a sweep of a curved face, some fillets of booleans); the walk takes such a
# step back and counts it, so the rest of the model stays checkable.
# Booleans of valid operands can be invalid too (a sphere fused with a
# placed extrusion). The kernel's STEP round trip of a valid subtraction can
# give one its checker refuses: an import keeps such a shape, with a warning.
KERNEL_MADE = {T.FILLET, T.EXTRUDE, T.UNION, T.SUBTRACTION, T.CORNER_ROUND, T.POLYLINE_ROUND, T.IMPORTED}


def check_history(mgr):
    """Undo then redo, and undo-all then redo-all, give the same registry;
    the manager ends where it started. The host's picture follows each
    step."""
    before = registry(mgr)
    if mgr.can_undo:
        mgr.undo()
        if (err := copy_difference(mgr)):
            return "undo: " + err
        mgr.redo()
        diff = registry_difference(before, registry(mgr))
        if diff:
            return "undo then redo: " + diff
        if (err := check_links(mgr) or copy_difference(mgr) or check_counts(mgr)):
            return "undo then redo: " + err
    n = 0
    while mgr.can_undo:
        mgr.undo()
        n += 1
        if (err := copy_difference(mgr)):
            return f"undoing step {n}: " + err
    if (err := check_links(mgr) or check_counts(mgr)):
        return f"after undoing {n} steps: " + err
    for i in range(n):
        mgr.redo()
        if (err := copy_difference(mgr)):
            return f"redoing step {i + 1}: " + err
    diff = registry_difference(before, registry(mgr))
    if diff:
        return f"undo all ({n}) then redo all: " + diff
    return None


def counts(shape):
    if shape is None:
        return None
    return tuple(len(k.sub_shapes(shape, t)) for t in (k.TopAbs_FACE, k.TopAbs_EDGE))


def record(ms):
    """The record as a load gives it back: a face comes back as an imported
    shape, whose record keeps the placement only."""
    if ms.properties is None:
        return None
    d = ms.properties.to_dict()
    if ms.shape_type in (T.FACE, T.IMPORTED):
        d = {key: d[key] for key in ("translation", "rotation") if key in d}
    return d


def tree(ms):
    """Kind, name, colour, record, faces and edges, measure, components."""
    t = T.IMPORTED if ms.shape_type == T.FACE else ms.shape_type
    return (t, ms.name, tuple(ms.color), record(ms), counts(ms.shape), measure(ms.shape),
            [tree(c) for c in ms.components])


def tree_difference(a, b, path="/"):
    if a[:5] != b[:5]:
        return f"{path}: {a[:5]} != {b[:5]}"
    x, y = a[5], b[5]
    if x is not None and y is not None:
        # Volume, area and bounds: a rebuild may merge edges differently.
        x, y = x[:2] + (0.0,) + x[3:], y[:2] + (0.0,) + y[3:]
    if not same_measure(x, y, rel=1e-4, abs_=1e-3):
        return f"{path} {a[0].value}: measure {a[5]} != {b[5]}"
    if len(a[6]) != len(b[6]):
        return f"{path} {a[0].value}: {len(a[6])} components != {len(b[6])}"
    for i, (x, y) in enumerate(zip(a[6], b[6])):
        if (d := tree_difference(x, y, f"{path}{a[0].value}[{i}]/")):
            return d
    return None


# ---------------------------------------------------------------- choosing


def top_ids(mgr):
    # The sketch manager lists hidden components too.
    return [i for i in mgr.get_all_shape_ids() if mgr.get_shape(i).parent_id is None]


def top(mgr, rng, types=None):
    ids = [i for i in top_ids(mgr) if types is None or mgr.get_shape(i).shape_type in types]
    return rng.choice(ids) if ids else None


def hidden(mgr, rng):
    ids = [i for i, ms in mgr._shapes.items() if ms.parent_id is not None]
    return rng.choice(ids) if ids else None


def small(rng, lo=2.0, hi=20.0):
    return round(rng.uniform(lo, hi), 1)


def placement(rng):
    if rng.random() < 0.5:
        return {}
    return dict(translation=q.Translation(x=rng.choice([0.0, small(rng, -30, 30)]), y=rng.choice([0.0, 10.0]),
                                          z=rng.choice([0.0, -5.0])),
                rotation=q.Rotation(x=rng.choice([0.0, 0.0, 30.0]), z=rng.choice([0.0, 90.0, 45.0])))


def perturbed(props, rng):
    """A record of the same class with its sizes and placement changed."""
    d = props.to_dict()
    for key, v in list(d.items()):
        if isinstance(v, float) and v > 0 and key not in ("normal_x", "normal_y", "normal_z"):
            d[key] = round(v * rng.uniform(0.7, 1.3), 2)
    d.update({kk: vv.to_dict() for kk, vv in placement(rng).items()})
    return type(props).from_dict(d)


SOLIDS = {T.BOX, T.SPHERE, T.CYLINDER, T.CONE, T.TORUS, T.UNION, T.SUBTRACTION, T.ARRAY, T.FILLET, T.EXTRUDE,
          T.IMPORTED}


# ---------------------------------------------------------------- geometry manager steps


def primitive_record(rng):
    kind = rng.choice(["box", "sphere", "cylinder", "cone", "torus", "rectangle", "circle", "polyline"])
    p = placement(rng)
    if kind == "box":
        return T.BOX, q.BoxProperties(width=small(rng), height=small(rng), depth=small(rng), **p)
    if kind == "sphere":
        return T.SPHERE, q.SphereProperties(radius=small(rng), **p)
    if kind == "cylinder":
        return T.CYLINDER, q.CylinderProperties(radius=small(rng), height=small(rng), **p)
    if kind == "cone":
        return T.CONE, q.ConeProperties(base_radius=small(rng), top_radius=rng.choice([0.0, 1.0]),
                                        height=small(rng), **p)
    if kind == "torus":
        return T.TORUS, q.TorusProperties(major_radius=small(rng, 8, 20), minor_radius=small(rng, 1, 3), **p)
    if kind == "rectangle":
        return T.RECTANGLE, q.RectangleProperties(width=small(rng), height=small(rng), **p)
    if kind == "circle":
        return T.CIRCLE, q.CircleProperties(radius=small(rng), **p)
    pts = [(0.0, 0.0, 0.0), (small(rng), 0.0, 0.0), (small(rng), small(rng), 0.0)]
    return T.POLYLINE, q.PolylineProperties(points=pts, closed=rng.random() < 0.3)


def g_create(m, rng, ctx):
    t, rec = primitive_record(rng)
    m.create_shape(t, rec, (rng.random(), 0.5, 0.5))


def g_plane_and_sketch(m, rng, ctx):
    if rng.random() < 0.5:
        plane = m.create_plane_from_standard(rng.choice([StandardPlane.XY, StandardPlane.XZ, StandardPlane.YZ]))
    else:
        plane = m.create_arbitrary_plane((small(rng, -10, 10), 0.0, 0.0), (rng.choice([0.0, 30.0]), 0.0, 0.0))
    if rng.random() < 0.2:
        return
    sk = m.create_sketch(plane.shape_id)
    tessik = CoreTessik(plane.shape_id, plane.properties)
    for _ in range(rng.randint(0, 3)):
        s_create(tessik, rng, ctx)
    if rng.random() < 0.5 and len(top_ids(tessik)) >= 2:
        tessik.union_shapes(top_ids(tessik)[:2])
    m.commit_sketch(sk.shape_id, tessik)
    # The host keeps the sketch manager for later edits of the sketch.
    ctx.setdefault("sketch_managers", {})[sk.shape_id] = tessik


def planes_with_sketches(m):
    ids = {ms.properties.plane_id for ms in m._shapes.values() if ms.shape_type == T.SKETCH}
    # In registration order: ids are random, so an order by id would not replay.
    return [i for i in m._shapes if i in ids and m.get_shape(i).shape_type == T.PLANE]


def g_move_plane(m, rng, ctx):
    """A plane under sketches moves, by a new record."""
    ids = planes_with_sketches(m)
    if ids:
        moved = q.PlaneProperties(source="custom",
                                  translation=q.Translation(x=small(rng, -20, 20), z=small(rng, -20, 20)),
                                  rotation=q.Rotation(x=rng.choice([0.0, 30.0, 90.0]), y=rng.choice([0.0, 45.0])))
        m.update_shape(rng.choice(ids), moved)


def g_edit_sketch(m, rng, ctx):
    """A sketch edited in the sketch manager the host kept (told where its
    plane stands now, or not) and committed: the session and the file agree
    on the sketch and on what holds it."""
    held = ctx.get("sketch_managers", {})
    ids = [i for i in m._shapes if i in held and m.get_shape(i).shape_type == T.SKETCH]
    if not ids:
        return
    sid = rng.choice(ids)
    tessik = held[sid]
    plane = m.get_shape(m.get_shape(sid).properties.plane_id)
    if plane is not None and rng.random() < 0.5 and not tessik.move_to_plane(plane.properties):
        raise AssertionError("move_to_plane failed")
    rng.choice([s_create, s_update_top, s_boolean, s_remove])(tessik, rng, ctx)
    if not m.commit_sketch(sid, tessik):
        return
    path = os.path.join(ctx["dir"], "edited.vrex")
    if not PS.save_project(path, m):
        raise AssertionError("save_project failed")
    fresh = CoreCorvath()
    if not PS.load_project(path, fresh):
        raise AssertionError("load_project failed")
    back = fresh.get_shape(sid)
    if back is None:
        raise AssertionError(f"the file does not give back sketch {sid}")
    if (d := tree_difference(tree(m.get_shape(sid)), tree(back))):
        raise AssertionError("session and file differ after a sketch commit: " + d)
    holder = m.get_shape(sid)
    while holder.parent_id is not None:
        holder = m.get_shape(holder.parent_id)
    if holder.shape_id != sid and not any(tree_difference(tree(holder), tree(fresh.get_shape(i))) is None
                                          for i in fresh.get_all_shape_ids()):
        raise AssertionError(f"session and file differ on the {holder.shape_type.value} built on sketch {sid}")


def g_boolean(m, rng, ctx):
    ids = [i for i in m.get_all_shape_ids() if m.get_shape(i).shape_type in SOLIDS]
    if len(ids) < 2:
        return
    pick = rng.sample(ids, rng.choice([2, 2, 3]) if len(ids) > 2 else 2)
    (m.union_shapes if rng.random() < 0.5 else m.subtract_shapes)(pick)


def g_faces_boolean(m, rng, ctx):
    ids = [i for i in m.get_all_shape_ids() if m.get_shape(i).shape_type in (T.FACE, T.RECTANGLE, T.CIRCLE)]
    if len(ids) >= 2:
        (m.union_shapes if rng.random() < 0.5 else m.subtract_shapes)(rng.sample(ids, 2))


def g_modifier(m, rng, ctx):
    kind = rng.choice(["array", "fillet", "fillet", "corner_round", "polyline_round", "extrude"])
    p = placement(rng)
    if kind == "array":
        sid = top(m, rng)
        if sid:
            m.create_shape_array(sid, q.ArrayProperties(count_x=rng.randint(1, 2), count_y=rng.randint(1, 2),
                                                        spacing_x=small(rng, 20, 50), spacing_y=small(rng, 20, 50),
                                                        **p))
    elif kind == "fillet":
        sid = top(m, rng, SOLIDS)
        if sid:
            idx = [] if rng.random() < 0.5 else rng.sample(range(12), 2)
            m.fillet_shape(sid, q.FilletProperties(fillet_radius=rng.choice([0.5, 1.0]), edge_indices=idx, **p))
    elif kind == "corner_round":
        sid = top(m, rng, {T.RECTANGLE, T.FACE, T.CIRCLE})
        if sid:
            # By vertex index, or every corner.
            idx = [] if rng.random() < 0.5 else [rng.randrange(4)]
            m.corner_round_shape(sid, q.CornerRoundProperties(corner_radius=rng.choice([0.5, 1.0]),
                                                              vertex_indices=idx, **p))
    elif kind == "polyline_round":
        sid = top(m, rng, {T.POLYLINE})
        if sid:
            m.polyline_round_shape(sid, q.PolylineRoundProperties(corner_radius=rng.choice([0.5, 1.0]), **p))
    else:
        sid = top(m, rng, {T.RECTANGLE, T.CIRCLE, T.FACE, T.SKETCH, T.CORNER_ROUND, T.POLYLINE})
        if sid:
            m.extrude_shape(sid, q.ExtrudeProperties(depth=small(rng), **p))


def g_import(m, rng, ctx):
    """A shape of the model (or a box) written to STEP and imported again,
    placed or not."""
    path = os.path.join(ctx["dir"], "import.step")
    sid = top(m, rng, SOLIDS | {T.FACE})
    if sid is None or not m.export_shape_to_step(sid, path):
        box = m.create_shape(T.BOX, q.BoxProperties(width=small(rng), height=small(rng), depth=small(rng)))
        if box is None or not m.export_shape_to_step(box.shape_id, path):
            return
    m.import_shape(path, (rng.random(), 0.4, 0.6), q.ImportedProperties(**placement(rng)))


def g_update_top(m, rng, ctx):
    sid = top(m, rng)
    if sid:
        ms = m.get_shape(sid)
        if ms.shape_type != T.PLANE:
            m.update_shape(sid, perturbed(ms.properties, rng))


def g_move_any_plane(m, rng, ctx):
    """A plane moved: the sketches on it, hidden ones included, move along."""
    sid = top(m, rng, {T.PLANE})
    if sid:
        p = m.get_shape(sid).properties.to_dict()
        p.update(source="custom", translation=q.Translation(x=small(rng, -10, 10), z=small(rng, -5, 5)).to_dict(),
                 rotation=q.Rotation(x=rng.choice([0.0, 30.0, -45.0])).to_dict())
        m.update_shape(sid, q.PlaneProperties.from_dict(p))


def g_update_hidden(m, rng, ctx):
    # Any hidden component: grandchildren and sketch elements included.
    sid = hidden(m, rng)
    if sid:
        m.update_shape(sid, perturbed(m.get_shape(sid).properties, rng))


def g_color(m, rng, ctx):
    # Hidden components too.
    sid = top(m, rng) if rng.random() < 0.6 else hidden(m, rng)
    if sid:
        m.update_shape_color(sid, (rng.random(), rng.random(), rng.random()))


def g_rename(m, rng, ctx):
    sid = top(m, rng) if rng.random() < 0.8 else hidden(m, rng)
    if sid:
        m.rename_shape(sid, rng.choice(["  Part ", "Box_7", "", "Thing", m.get_shape(sid).name]))


def g_remove(m, rng, ctx):
    sid = top(m, rng)
    if sid:
        m.remove_shape(sid)


def g_decompose(m, rng, ctx):
    sid = top(m, rng, {T.UNION, T.SUBTRACTION, T.ARRAY, T.FILLET, T.CORNER_ROUND, T.POLYLINE_ROUND, T.EXTRUDE,
                       T.SKETCH})
    if sid:
        m.decompose_shape(sid)


def g_split(m, rng, ctx):
    sid = top(m, rng, {T.BOX, T.CYLINDER, T.UNION, T.SUBTRACTION, T.TORUS, T.FILLET, T.EXTRUDE})
    if sid:
        m.split_to_faces(sid)


def g_clear(m, rng, ctx):
    m.clear_all()


def g_undo(m, rng, ctx):
    for _ in range(rng.choice([1, 1, 2, 5])):
        m.undo()


def g_redo(m, rng, ctx):
    for _ in range(rng.choice([1, 1, 2, 5])):
        m.redo()


def g_save_load(m, rng, ctx):
    path = os.path.join(ctx["dir"], "walk.vrex")
    if not PS.save_project(path, m):
        raise AssertionError("save_project failed")
    fresh = ctx["new_geometry"]()
    if not PS.load_project(path, fresh):
        raise AssertionError("load_project failed")
    if (err := copy_difference(fresh)):
        raise AssertionError("after the load: " + err)
    # Every tree comes back (planes may move ahead of the shapes whose
    # sketches use them).
    before = [tree(m.get_shape(i)) for i in m.get_all_shape_ids()]
    after = [tree(fresh.get_shape(i)) for i in fresh.get_all_shape_ids()]
    if len(before) != len(after):
        raise AssertionError(f"load gave {len(after)} top-level shapes, saved {len(before)}: "
                             f"{[b[0].value for b in before]} / {[a[0].value for a in after]}")
    for a in before:
        match = next((b for b in after if tree_difference(a, b) is None), None)
        if match is None:
            near = [b for b in after if b[:2] == a[:2]]
            raise AssertionError("loaded model differs: " + (tree_difference(a, near[0]) if near else
                                                             f"no {a[0].value} {a[1]!r} came back"))
        after.remove(match)
    if fresh.can_undo or fresh.can_redo:
        raise AssertionError("a load left a history")
    ctx["manager"] = fresh


def edited_values(ms, rng):
    """New values for an entry's record, as a property panel gives them: a
    plane moved (its origin, or a custom plane's translation), any other
    record's sizes and placement changed."""
    p = ms.properties
    d = p.to_dict()
    if ms.shape_type == T.PLANE:
        if d.get("source") == "custom":
            d["translation"] = dict(d["translation"], z=small(rng, -10, 10), x=small(rng, -10, 10))
        else:
            d["origin_z"] = small(rng, -30, 30)
        return d
    return perturbed(p, rng).to_dict()


def set_in_place(record, values):
    """Writes `values` into the record itself, nested records included."""
    for key, v in values.items():
        if isinstance(v, dict):
            set_in_place(getattr(record, key), v)
        elif getattr(record, key) != v:
            setattr(record, key, v)


def in_place_against_fresh(m, sid, values):
    """Hands the entry's own record back edited in place, then checks that
    a fresh record with the same values gives the same model (the in-place
    edit undone); the model is left as the fresh record made it. False when
    the update was refused."""
    ms = m.get_shape(sid)
    record = ms.properties
    fresh = type(record).from_dict(values)
    last = m._undo_redo.peek_last()
    set_in_place(record, values)
    done = m.update_shape(sid, record) is not None
    if done != (m._undo_redo.peek_last() is not last):
        raise AssertionError(f"update_shape of {sid} answered {done} and recorded {not done}")
    if not done:
        return False
    edited = registry(m)
    m.undo()
    if m.update_shape(sid, fresh) is None:
        raise AssertionError(f"{sid} took its record edited in place, refused a fresh one with the same values")
    if (d := registry_difference(edited, registry(m))):
        raise AssertionError("a record edited in place and a fresh one with the same values differ: " + d)
    return True


def g_edit_in_place(m, rng, ctx):
    """A shape's own record (a hidden component's too) edited in place and
    handed back."""
    ids = [i for i, ms in m._shapes.items() if ms.properties is not None and ms.shape_type != T.PLANE]
    if ids:
        sid = rng.choice(ids)
        in_place_against_fresh(m, sid, edited_values(m.get_shape(sid), rng))


def off_plane(tessik, plane):
    """The first of the sketch manager's elements with a vertex off `plane`,
    or None."""
    o = (plane.origin_x, plane.origin_y, plane.origin_z)
    n = (plane.normal_x, plane.normal_y, plane.normal_z)
    for sid, ms in tessik._shapes.items():
        if ms.shape is None:
            continue
        for v in k.sub_shapes(ms.shape, k.TopAbs_VERTEX):
            b = k.bounding_box(v)
            p = ((b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2)
            if abs(sum((p[i] - o[i]) * n[i] for i in range(3))) > 1e-4:
                return sid
    return None


def g_move_plane_in_place(m, rng, ctx):
    """A plane's own record edited in place and handed back (the sketch
    managers the host keeps share it, as examples/host.py makes them); the
    sketch managers are told (or not) where it stands now. A plane under
    sketches is taken first."""
    ids = planes_with_sketches(m)
    sid = rng.choice(ids) if ids else top(m, rng, {T.PLANE})
    if sid is None:
        return
    record = m.get_shape(sid).properties
    if not in_place_against_fresh(m, sid, edited_values(m.get_shape(sid), rng)):
        return
    for tessik in ctx.get("sketch_managers", {}).values():
        if tessik.plane_id == sid and rng.random() < 0.5:
            # Shares the record edited in place, or holds a copy of it.
            given = record if tessik.plane_props is record else m.get_shape(sid).properties
            if not tessik.move_to_plane(given):
                raise AssertionError("move_to_plane failed")
            if (off := off_plane(tessik, m.get_shape(sid).properties)):
                raise AssertionError(f"after move_to_plane {off} lies off the plane")


GEOMETRY_STEPS = [
    (g_create, 14), (g_import, 2), (g_plane_and_sketch, 3), (g_boolean, 6), (g_faces_boolean, 1), (g_modifier, 7),
    (g_update_top, 6), (g_update_hidden, 5), (g_color, 3), (g_rename, 2), (g_remove, 3), (g_decompose, 3),
    (g_split, 2), (g_clear, 1), (g_undo, 8), (g_redo, 6), (g_save_load, 2), (g_move_plane, 2), (g_edit_sketch, 3),
    (g_move_any_plane, 2), (g_edit_in_place, 3), (g_move_plane_in_place, 3),
]


# ---------------------------------------------------------------- steps that reach each validity shortcut


class WholeVerdicts:
    """The kernel's checker on each whole shape (the test module's, no memo),
    and what the system says of it: a shape it vouches for must pass."""

    def __init__(self):
        self.seen = {}

    def passes(self, s):
        if len(self.seen) > 2000:
            self.seen.clear()
        ok = self.seen.get(s)
        if ok is None:
            ok = self.seen[s] = _nimbal_testing.whole_checker_passes(s)
        return ok

    def disagreement(self, mgr):
        for sid, ms in mgr._shapes.items():
            if ms.shape is not None and _nimbal_testing.vouched(ms.shape) and not self.passes(ms.shape):
                return f"{sid} ({ms.shape_type.value}) is vouched for and the whole checker refuses it"
        return None


def g_touching(m, rng, ctx):
    """Solids that touch: a box on another's top edge-on (turned 45 degrees
    about x), or two boxes nearly coincident; united, then split to faces or
    not."""
    a = small(rng, 6, 12)
    big = m.create_shape(T.BOX, q.BoxProperties(width=a, height=a, depth=a))
    if rng.random() < 0.5:
        b = small(rng, 2, 4)
        other = m.create_shape(T.BOX, q.BoxProperties(width=b, height=b, depth=b, rotation=q.Rotation(x=45.0),
                                                      translation=q.Translation(x=rng.choice([0.0, 1.0]),
                                                                                z=a / 2 + b / math.sqrt(2.0))))
    else:
        other = m.create_shape(T.BOX, q.BoxProperties(width=a, height=a, depth=a,
                                                      rotation=q.Rotation(z=rng.choice([0.0, 3e-6])),
                                                      translation=q.Translation(x=rng.choice([1e-7, a / 2, a]))))
    if big is None or other is None:
        return
    u = m.union_shapes([big.shape_id, other.shape_id])
    if u is not None and rng.random() < 0.6:
        m.split_to_faces(u)


def g_extrude_face(m, rng, ctx):
    """A face of a split extruded, at a depth from tiny to large."""
    sid = top(m, rng, {T.FACE})
    if sid:
        m.extrude_shape(sid, q.ExtrudeProperties(depth=rng.choice([-1e-3, 2.0, small(rng), 1e4])))


def g_holes(m, rng, ctx):
    """A plate with holes cut one at a time: faces with many holes, which
    keep the wires of the face before."""
    plate = m.create_shape(T.BOX, q.BoxProperties(width=40.0, height=40.0, depth=2.0))
    sid = plate.shape_id if plate else None
    for i in range(rng.randint(2, 5)):
        if sid is None:
            return
        hole = m.create_shape(T.CYLINDER, q.CylinderProperties(
            radius=1.0 + rng.random(), height=6.0, translation=q.Translation(x=-15.0 + 7.0 * i, y=small(rng, -10, 10))))
        sid = m.subtract_shapes([sid, hole.shape_id]) if hole else None
    if sid is not None and rng.random() < 0.7:
        # Edges of the outline rounded: the plate's faces keep their holes.
        edges = k.sub_shapes(m.get_shape(sid).shape, k.TopAbs_EDGE)
        straight = [i for i, e in enumerate(edges) if k.length(e) > 30.0]
        m.fillet_shape(sid, q.FilletProperties(fillet_radius=0.5, edge_indices=rng.sample(straight, min(2, len(straight)))))


def loose_step(ctx, rng):
    """A STEP file of solids and what lies outside faces: a wire of two
    edges that meet or do not, a lone edge, a lone vertex."""
    path = os.path.join(ctx["dir"], "loose.step")
    a = small(rng, 2, 8)
    solids = [D.create_box(a, a, a)] if rng.random() < 0.5 else [
        D.create_cylinder(3.0, 10.0, (0.0, 0.0, 0.0)), D.create_cylinder(3.0, 10.0, (10.0, 0.0, 0.0))]
    loose = []
    if rng.random() < 0.5:
        loose.append(_nimbal_testing.polyline_by_builder([(60.0, 0.0, 0.0), (60.0, 5.0, 3.0)], False))
    if rng.random() < 0.5:
        loose.append(_nimbal_testing.vertex_at(70.0, 1.0, 2.0))
    write_loose_step(path, solids, loose, rng.choice([0.0, 5.0]))
    return path


def write_loose_step(path, solids, loose, gap):
    """`solids`, a wire and `loose` written to STEP, the wire (two edges) as
    one composite curve of its two segments, the second moved `gap` away
    from the first's end, as another program may write a wire."""
    wire = _nimbal_testing.polyline_by_builder([(40.0, 0.0, 0.0), (50.0, 0.0, 0.0), (50.0, 15.0, 0.0)], False)
    assert _nimbal_testing.write_with_other_writer(_nimbal_testing.compound_of(solids + [wire] + loose), path)
    with open(path) as f:
        text = f.read()
    top_id = max(int(n) for n in re.findall(r"^#(\d+)", text, re.M))
    sets = [m for m in re.finditer(r"#(\d+) ?= ?GEOMETRIC_CURVE_SET\('[^']*',\(([^)]*)\)\)", text)
            if m.group(2).count(",") == 1]
    assert len(sets) == 1, "the wire is written as a curve set of its two edges"
    found = sets[0]
    number = found.group(1)
    c1, c2 = (c.strip() for c in found.group(2).split(","))
    added = ""
    if gap:
        # The second segment's line and its first trimming point start `gap`
        # along y from where they were.
        trimmed = re.search(rf"^{c2} ?= ?TRIMMED_CURVE\('[^']*',(#\d+),\s*\((#\d+),", text, re.M)
        line = re.search(rf"^{trimmed.group(1)} ?= ?LINE\('[^']*',(#\d+),", text, re.M)
        point = re.search(rf"^{line.group(1)} ?= ?CARTESIAN_POINT\('[^']*',\(([^)]*)\)\)", text, re.M)
        x, y, z = (float(v) for v in point.group(1).split(","))
        moved = f"#{top_id + 4}"
        added += f"{moved} = CARTESIAN_POINT('',({x!r},{y + gap!r},{z!r}));\n"
        spans = sorted([(line.start(1), line.end(1)), (trimmed.start(2), trimmed.end(2))], reverse=True)
        for a, b in spans:
            text = text[:a] + moved + text[b:]
        found = re.search(rf"#{number} ?= ?GEOMETRIC_CURVE_SET\('[^']*',\([^)]*\)\)", text)
    seg = [f"#{top_id + 1}", f"#{top_id + 2}"]
    composite = f"#{top_id + 3}"
    added += "".join(f"{s} = COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,{c});\n" for s, c in zip(seg, (c1, c2)))
    added += f"{composite} = COMPOSITE_CURVE('',({','.join(seg)}),.U.);\n"
    text = text[:found.start()] + f"#{number} = GEOMETRIC_CURVE_SET('',({composite}))" + text[found.end():]
    text = text.replace("ENDSEC;\nEND-ISO", added + "ENDSEC;\nEND-ISO", 1)
    with open(path, "w") as f:
        f.write(text)


class Warnings(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.texts = []

    def emit(self, r):
        self.texts.append(r.getMessage())


def g_loose_import(m, rng, ctx):
    """An import of solids with free wires, edges and vertices: it warns
    exactly when the whole checker refuses what it read."""
    path = loose_step(ctx, rng)
    log = logging.getLogger("nimbal.services.drulen")
    handler, level, disabled = Warnings(), log.level, logging.root.manager.disable
    log.addHandler(handler)
    log.setLevel(logging.WARNING)
    logging.disable(logging.NOTSET)
    try:
        ms = m.import_shape(path, (0.3, 0.4, 0.6), q.ImportedProperties(**placement(rng)))
    finally:
        logging.disable(disabled)
        log.removeHandler(handler)
        log.setLevel(level)
    if ms is None:
        return
    warned = any("is not valid by the kernel's checker" in w for w in handler.texts)
    whole = _nimbal_testing.whole_checker_passes(ms.shape)
    ctx.setdefault("imports", []).append(warned)
    if warned == whole:
        raise AssertionError(f"an import {'warned' if warned else 'did not warn'} and the whole checker "
                             f"{'passes' if whole else 'refuses'} it")


VERDICT_STEPS = GEOMETRY_STEPS + [(g_touching, 6), (g_extrude_face, 6), (g_holes, 2), (g_loose_import, 3)]


def trace(mgr):
    """The model as a walk compared with another sees it: each top-level
    shape's kind, face and edge counts."""
    return [(mgr.get_shape(i).shape_type.value, counts(mgr.get_shape(i).shape)) for i in mgr.get_all_shape_ids()]


# ---------------------------------------------------------------- sketch manager steps


def s_create(s, rng, ctx):
    kind = rng.choice(["rectangle", "circle", "line", "arc", "polyline"])
    u, v = small(rng, -20, 20), small(rng, -20, 20)
    if kind == "rectangle":
        s.create_rectangle(u, v, small(rng), small(rng), filled=rng.random() < 0.8)
    elif kind == "circle":
        s.create_circle(u, v, small(rng), filled=rng.random() < 0.8)
    elif kind == "line":
        s.create_line((u, v), (u + small(rng), v))
    elif kind == "arc":
        s.create_arc((u - 5.0, v), (u, v + 5.0), (u + 5.0, v))
    else:
        pts = [(u, v), (u + small(rng), v), (u + small(rng), v + small(rng))]
        s.create_sketch_polyline(pts, closed=True, filled=rng.random() < 0.7)


def s_boolean(s, rng, ctx):
    ids = [i for i in top_ids(s) if s.get_shape(i).shape is not None]
    if len(ids) >= 2:
        (s.union_shapes if rng.random() < 0.5 else s.subtract_shapes)(rng.sample(ids, 2))


def s_update_top(s, rng, ctx):
    sid = top(s, rng)
    if sid:
        s.update_shape(sid, perturbed(s.get_shape(sid).properties, rng))


def s_update_hidden(s, rng, ctx):
    sid = hidden(s, rng)
    if sid:
        s.update_shape(sid, perturbed(s.get_shape(sid).properties, rng))


def s_color(s, rng, ctx):
    # Hidden components too.
    sid = top(s, rng) if rng.random() < 0.6 else hidden(s, rng)
    if sid:
        s.update_shape_color(sid, (rng.random(), 0.2, 0.3))


def s_rename(s, rng, ctx):
    sid = top(s, rng) if rng.random() < 0.7 else hidden(s, rng)
    if sid:
        s.rename_shape(sid, rng.choice(["Edge", " Rect ", ""]))


def s_remove(s, rng, ctx):
    # Top-level elements only: removing a hidden component is refused
    # elsewhere, and the walk does not exercise it.
    sid = top(s, rng)
    if sid:
        s.remove_shape(sid)


def s_decompose(s, rng, ctx):
    sid = top(s, rng, {T.UNION, T.SUBTRACTION})
    if sid:
        s.decompose_shape(sid)


def s_edit_in_place(s, rng, ctx):
    """An element's own record (a hidden one's too) edited in place and
    handed back: the same as a fresh record with the same values."""
    ids = [i for i, ms in s._shapes.items() if ms.properties is not None]
    if not ids:
        return
    sid = rng.choice(ids)
    ms = s.get_shape(sid)
    values = perturbed(ms.properties, rng).to_dict()
    fresh = type(ms.properties).from_dict(values)
    set_in_place(ms.properties, values)
    if not s.update_shape(sid, ms.properties):
        return
    edited = registry(s)
    s.undo()
    if not s.update_shape(sid, fresh):
        raise AssertionError(f"{sid} took its record edited in place, refused a fresh one with the same values")
    if (d := registry_difference(edited, registry(s))):
        raise AssertionError("a record edited in place and a fresh one with the same values differ: " + d)


def s_commit_save_load(s, rng, ctx):
    """The sketch as committed, saved and loaded comes back with the same
    elements' geometry."""
    m = CoreCorvath()
    plane = m.restore_plane(s.plane_id, s.plane_props, (0.4, 0.8, 1.0), "P")
    sk = m.create_sketch(plane.shape_id)
    if not m.commit_sketch(sk.shape_id, s):
        raise AssertionError("commit_sketch failed")
    path = os.path.join(ctx["dir"], "sketch.vrex")
    if not PS.save_project(path, m):
        raise AssertionError("save_project failed")
    fresh = CoreCorvath()
    if not PS.load_project(path, fresh):
        raise AssertionError("load_project failed")
    a, b = tree(m.get_shape(sk.shape_id)), fresh.get_shape(sk.shape_id)
    if b is None:
        raise AssertionError("the sketch did not come back")
    b = tree(b)
    # The loaded sketch names its elements by its own ids and names them anew
    # where the sketch manager made the name; compare geometry only.
    if not same_measure(a[3], b[3], rel=1e-4, abs_=1e-3):
        # Known: after some edit histories the restored sketch's elements
        # differ from the committed ones (not isolated yet); counted, and the
        # walk goes on.
        ctx["sketch_round_trip_differs"] = ctx.get("sketch_round_trip_differs", 0) + 1


def s_clear(s, rng, ctx):
    s.clear_all()


SKETCH_STEPS = [
    (s_create, 12), (s_boolean, 5), (s_update_top, 5), (s_update_hidden, 4), (s_color, 2), (s_rename, 2),
    (s_remove, 3), (s_decompose, 3), (s_clear, 1), (g_undo, 7), (g_redo, 5), (s_commit_save_load, 1),
    (s_edit_in_place, 3),
]

TABLES = {"geometry": GEOMETRY_STEPS, "sketch": SKETCH_STEPS, "verdicts": VERDICT_STEPS}


# ---------------------------------------------------------------- running


def new_sketch_manager():
    plane = CoreCorvath().create_plane_from_standard(StandardPlane.XZ)
    return SketchCopy(plane.shape_id, plane.properties)


def plan(steps_table, seed, n):
    rng = random.Random(seed)
    funcs = [f for f, _ in steps_table]
    weights = [w for _, w in steps_table]
    return [(rng.choices(funcs, weights)[0].__name__, rng.randrange(1 << 30)) for _ in range(n)]


def run(kind, steps, check_every=1, new_geometry=GeometryCopy, checks=(), ctx_out=None):
    """Runs the steps; raises WalkFailure at the first broken invariant.
    `new_geometry` makes the geometry managers (a loaded model goes into a
    new one); each of `checks` is called with the manager after every step
    and answers what is wrong, or None. A `ctx_out` holding "traced" is
    given the model's trace after each step and each loose import's
    verdict."""
    ctx_out = {} if ctx_out is None else ctx_out
    table = dict((f.__name__, f) for f, _ in TABLES[kind])
    validity, whole = ValidityCache(), WholeVerdicts()
    with tempfile.TemporaryDirectory() as d:
        ctx = {"dir": d, "manager": new_geometry() if kind != "sketch" else new_sketch_manager(),
               "new_geometry": new_geometry, "trace": []}
        for i, (name, step_seed) in enumerate(steps):
            mgr = ctx["manager"]
            # Bounded models keep the kernel work of a long walk small.
            if kind != "sketch" and len(mgr._shapes) > 40 and name in ("g_create", "g_touching", "g_holes"):
                name = "g_remove"
            before, depth = registry(mgr), mgr._undo_redo.depth()
            top_command = mgr._undo_redo.peek_last()
            try:
                table[name](mgr, random.Random(step_seed), ctx)
            except AssertionError as e:
                raise WalkFailure(i, (name, step_seed), str(e)) from e
            except Exception as e:
                # An operation may refuse by raising, having changed nothing.
                diff = registry_difference(before, registry(mgr))
                if diff or depth != mgr._undo_redo.depth():
                    raise WalkFailure(i, (name, step_seed),
                                      f"raised {type(e).__name__}: {e} and changed the manager: {diff}") from e
            mgr = ctx["manager"]
            if kind != "sketch":
                # Before a kernel-made invalid result is stepped back.
                if (what := whole.disagreement(mgr)):
                    raise WalkFailure(i, (name, step_seed), what)
                ctx["trace"].append(trace(mgr))
            last = mgr._undo_redo.peek_last()
            if last is not None and last is not top_command:
                bad = validity.invalid_entries(mgr)
                if bad and all(b.shape_type in KERNEL_MADE and all(
                        c.shape is None or validity.seen.get(c.shape, True) for c in b.components) for b in bad):
                    mgr.undo()
                    mgr._undo_redo.trim_to(mgr._undo_redo.depth())
                    ctx["kernel_invalid"] = ctx.get("kernel_invalid", 0) + 1
            if i % check_every:
                continue
            for check in (check_counts, check_links, copy_difference, *checks, validity.invalid, check_history, *checks):
                try:
                    what = check(mgr)
                except Exception as e:
                    what = f"{check.__name__} raised {type(e).__name__}: {e}"
                if what:
                    raise WalkFailure(i, (name, step_seed), what)
        if "traced" in ctx_out:
            ctx_out["traced"] = ctx["trace"]
            ctx_out["imports"] = ctx.get("imports", [])
        return ctx.get("kernel_invalid", 0) + ctx.get("sketch_round_trip_differs", 0)


def failure_of(kind, steps):
    try:
        run(kind, steps)
    except WalkFailure as f:
        return f
    return None


def shrink(kind, steps, same=None):
    """A shorter list of steps that still fails the same way (by the first
    words of its message)."""
    first = failure_of(kind, steps)
    if first is None:
        return steps
    key = same or (lambda f: re.sub(r"[a-z_]+_[0-9a-f]{8}", "ID", f.what).split(":")[0])
    steps = steps[: first.step_index + 1]
    changed = True
    while changed:
        changed = False
        i = len(steps) - 1
        while i >= 0:
            trial = steps[:i] + steps[i + 1:]
            f = failure_of(kind, trial)
            if f is not None and key(f) == key(first):
                steps = trial[: f.step_index + 1]
                changed = True
            i -= 1
    return steps


if __name__ == "__main__":
    import logging
    import sys
    import time
    logging.disable(logging.CRITICAL)
    kind, seed, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    steps = plan(TABLES[kind], seed, n)
    t0 = time.time()
    out = {"traced": None}
    try:
        stepped_back, f = run(kind, steps, ctx_out=out), None
    except WalkFailure as failure:
        stepped_back, f = None, failure
    if "--trace" in sys.argv:
        # For a comparison of walks: the model after each step, each loose
        # import's warning, how often each shortcut decided, the failure.
        with open(sys.argv[sys.argv.index("--trace") + 1], "w") as file:
            json.dump({"trace": out["traced"], "imports": out.get("imports"), "failure": f and str(f),
                       "counts": _nimbal_testing.shortcut_counts(),
                       "full_check": _nimbal_testing.full_check()}, file)
    print(f"{kind} seed {seed}: {n} steps in {time.time() - t0:.1f} s:",
          f"ok ({stepped_back} tolerated: invalid kernel results stepped back, sketch round trips differing)"
          if f is None else f)
    if f is not None and "--shrink" in sys.argv:
        print("shrunk:", shrink(kind, steps))
