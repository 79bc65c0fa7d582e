"""A record edited in place and handed back with update_shape gives the model
a fresh record with the same values gives, in the session and after a save
and a load; a plane so moved takes what stands on it along, and a sketch
manager's elements lie on its plane after move_to_plane, whether it shares
the plane's record (as examples/host.py makes it) or holds a copy."""

import pytest

from ombrel_fixtures import measure, same_measure
from walk import set_in_place
from nimbal import kernel as k
from nimbal.enums import ShapeType as T, StandardPlane
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS


def reloaded(m, tmp_path):
    path = str(tmp_path / "model.vrex")
    assert PS.save_project(path, m)
    fresh = CoreCorvath()
    assert PS.load_project(path, fresh)
    return fresh


def only_solid(m):
    (ext,) = [ms for ms in m._shapes.values() if ms.parent_id is None and ms.shape_type == T.EXTRUDE]
    return ext.shape


def moved_record(plane, how):
    """Where the plane goes (z 50): its own record changed in place, or a
    fresh record with the same values."""
    if plane.properties.source == "custom":
        def move(p):
            p.translation.z = 50.0
    else:
        def move(p):
            p.origin_z = 50.0
    if how == "in place":
        move(plane.properties)
        return plane.properties
    fresh = q.PlaneProperties.from_dict(plane.properties.to_dict())
    move(fresh)
    return fresh


@pytest.mark.parametrize("kind", ["standard", "arbitrary"])
@pytest.mark.parametrize("how", ["in place", "fresh"])
@pytest.mark.parametrize("held", ["shared", "copy"])
def test_a_moved_plane_takes_its_sketch_and_extrude_along(kind, how, held, tmp_path):
    m = CoreCorvath()
    plane = (m.create_plane_from_standard(StandardPlane.XY) if kind == "standard"
             else m.create_arbitrary_plane((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)))
    sk = m.create_sketch(plane.shape_id).shape_id
    given = plane.properties if held == "shared" else q.PlaneProperties.from_dict(plane.properties.to_dict())
    tessik = CoreTessik(plane.shape_id, given)
    rect = tessik.create_rectangle(0.0, 0.0, 10.0, 10.0)
    assert m.commit_sketch(sk, tessik)
    ext = m.extrude_shape(sk, q.ExtrudeProperties(depth=10.0))
    assert k.bounding_box(m.get_shape(ext).shape)[2::3] == pytest.approx((0.0, 10.0))

    assert m.update_shape(plane.shape_id, moved_record(plane, how)) is True
    assert k.bounding_box(m.get_shape(ext).shape)[2::3] == pytest.approx((50.0, 60.0))
    assert k.bounding_box(only_solid(reloaded(m, tmp_path)))[2::3] == pytest.approx((50.0, 60.0))

    # The host tells its sketch manager where the plane stands now, as the
    # README says, with the record the updated hook gives (for a shared
    # manager, the very record it holds, already saying 50).
    assert tessik.move_to_plane(m.get_shape(plane.shape_id).properties)
    assert k.bounding_box(tessik.get_shape(rect.shape_id).shape)[2::3] == pytest.approx((50.0, 50.0))
    circle = tessik.create_circle(0.0, 0.0, 3.0)
    assert k.bounding_box(tessik.get_shape(circle.shape_id).shape)[2::3] == pytest.approx((50.0, 50.0))
    assert m.commit_sketch(sk, tessik)
    assert k.bounding_box(m.get_shape(ext).shape)[2::3] == pytest.approx((50.0, 60.0))
    assert k.bounding_box(only_solid(reloaded(m, tmp_path)))[2::3] == pytest.approx((50.0, 60.0))


def extruded_sketch_sharing_the_plane_record(m):
    """An XY plane, a sketch on it committed from a sketch manager that
    shares the plane's record, and its extrude 10 high."""
    plane = m.create_plane_from_standard(StandardPlane.XY)
    sk = m.create_sketch(plane.shape_id).shape_id
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 10.0, 10.0)
    assert m.commit_sketch(sk, tessik)
    return plane, sk, tessik, m.extrude_shape(sk, q.ExtrudeProperties(depth=10.0))


def test_a_sketch_manager_committed_without_being_told_goes_where_its_plane_stands(tmp_path):
    """The host edits the plane's record in place, hands it back, and
    commits the sketch manager that shares it without move_to_plane."""
    m = CoreCorvath()
    plane, sk, tessik, ext = extruded_sketch_sharing_the_plane_record(m)
    plane.properties.origin_z = 50.0
    assert m.update_shape(plane.shape_id, plane.properties) is True
    # Drawn before it is told: on the plane its elements stand on.
    tessik.create_circle(30.0, 0.0, 3.0)
    assert [k.bounding_box(tessik.get_shape(i).shape)[2] for i in tessik.get_all_shape_ids()] == \
        pytest.approx([0.0, 0.0])
    assert m.commit_sketch(sk, tessik)
    assert k.bounding_box(m.get_shape(ext).shape)[2::3] == pytest.approx((50.0, 60.0))
    assert k.bounding_box(only_solid(reloaded(m, tmp_path)))[2::3] == pytest.approx((50.0, 60.0))


def test_a_plane_record_changed_in_place_and_never_handed_back_moves_nothing(tmp_path):
    m = CoreCorvath()
    plane, sk, tessik, ext = extruded_sketch_sharing_the_plane_record(m)
    plane.properties.origin_z = 50.0
    tessik.create_circle(30.0, 0.0, 3.0)
    assert m.commit_sketch(sk, tessik)
    assert k.bounding_box(m.get_shape(ext).shape)[2::3] == pytest.approx((0.0, 10.0))
    assert k.bounding_box(only_solid(reloaded(m, tmp_path)))[2::3] == pytest.approx((0.0, 10.0))


def committed_sketch(m):
    plane = m.create_plane_from_standard(StandardPlane.XY)
    sk = m.create_sketch(plane.shape_id).shape_id
    tessik = CoreTessik(plane.shape_id, plane.properties)
    tessik.create_rectangle(0.0, 0.0, 10.0, 6.0)
    tessik.create_circle(20.0, 0.0, 3.0)
    assert m.commit_sketch(sk, tessik)
    return sk


def boxes(m):
    a = m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0))
    b = m.create_shape(T.SPHERE, q.SphereProperties(radius=6.0, translation=q.Translation(x=10.0)))
    return a.shape_id, b.shape_id


# (name, model: the id to edit, the edit of its values)
def make_box(m):
    return m.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0)).shape_id


def make_union(m):
    return m.union_shapes(boxes(m))


def make_hidden_box(m):
    a, _ = boxes(m)
    m.union_shapes([a, _])
    return a


def make_array(m):
    return m.create_shape_array(make_box(m), q.ArrayProperties(count_x=2, spacing_x=20.0))


def make_fillet(m):
    return m.fillet_shape(make_box(m), q.FilletProperties(fillet_radius=1.0))


def make_extrude(m):
    return m.extrude_shape(committed_sketch(m), q.ExtrudeProperties(depth=4.0))


def make_sketch(m):
    return committed_sketch(m)


def make_element(m):
    return m.get_shape(committed_sketch(m)).components[0].shape_id


def make_imported(m, tmp_path):
    path = str(tmp_path / "part.step")
    assert m.export_shape_to_step(make_box(m), path)
    return m.import_shape(path, (0.5, 0.5, 0.5)).shape_id


def grow(field, by):
    def edit(values):
        values[field] = values[field] + by
    return edit


def shift(values):
    values["translation"] = dict(values["translation"], x=7.0, z=-3.0)


CASES = [
    ("box size", make_box, grow("width", 5.0)),
    ("box placement", make_box, shift),
    ("union placement", make_union, shift),
    ("hidden box", make_hidden_box, grow("depth", 4.0)),
    ("array count", make_array, grow("count_y", 1)),
    ("fillet radius", make_fillet, grow("fillet_radius", 1.0)),
    ("extrude depth", make_extrude, grow("depth", 3.0)),
    ("sketch placement", make_sketch, shift),
    ("sketch element", make_element, grow("width", 4.0)),
    ("imported placement", make_imported, shift),
]


def model(m):
    return {sid: (ms.shape_type, ms.parent_id, ms.properties.to_dict() if ms.properties else None,
                  measure(ms.shape)) for sid, ms in m._shapes.items()}


def same_model(a, b):
    assert a.keys() == b.keys()
    for sid in a:
        assert a[sid][:3] == b[sid][:3], sid
        assert same_measure(a[sid][3], b[sid][3]), (sid, a[sid][3], b[sid][3])


@pytest.mark.parametrize("name, make, edit", CASES, ids=[c[0] for c in CASES])
def test_an_entry_edited_in_place_is_the_entry_a_fresh_record_gives(name, make, edit, tmp_path):
    m = CoreCorvath()
    sid = make(m, tmp_path) if make is make_imported else make(m)
    values = m.get_shape(sid).properties.to_dict()
    edit(values)
    fresh = type(m.get_shape(sid).properties).from_dict(values)
    assert m.update_shape(sid, fresh) is not None
    expected, expected_file = model(m), model(reloaded(m, tmp_path))
    m.undo()

    record = m.get_shape(sid).properties
    set_in_place(record, values)
    assert m.update_shape(sid, record) is not None
    same_model(expected, model(m))
    loaded = model(reloaded(m, tmp_path))
    # A load gives new ids to all but planes and sketches: compared in order.
    def kinds(mod):
        return [(v[0], v[1] is None, v[2]) for v in mod.values()]
    assert kinds(loaded) == kinds(expected_file)
    for x, y in zip(loaded.values(), expected_file.values()):
        assert same_measure(x[3], y[3])


@pytest.mark.parametrize("hidden", [False, True], ids=["top-level", "hidden"])
def test_a_sketch_element_edited_in_place_is_the_element_a_fresh_record_gives(hidden):
    def made():
        t = CoreTessik("plane_1", q.PlaneProperties(origin_z=5.0))
        a = t.create_rectangle(0.0, 0.0, 10.0, 10.0).shape_id
        b = t.create_circle(10.0, 0.0, 4.0).shape_id
        if hidden:
            t.union_shapes([a, b])
        return t, a

    fresh_t, a = made()
    values = fresh_t.get_shape(a).properties.to_dict()
    values["width"] = 16.0
    assert fresh_t.update_shape(a, q.RectangleProperties.from_dict(values))
    t, a2 = made()
    record = t.get_shape(a2).properties
    record.width = 16.0
    assert t.update_shape(a2, record)
    for x, y in zip(t._shapes.values(), fresh_t._shapes.values()):
        assert same_measure(measure(x.shape), measure(y.shape))
