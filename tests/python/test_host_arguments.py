"""Values as a host has them at hand: ids that name no registered shape
(None from the hover, an int, another object), any iterable of ids for the
booleans, path-like export names, sizes that are NaN or infinite, and a
stored colour beyond 0..1 handed to the view."""
import logging
import math
import pathlib
import re

import pytest

import nimbal.kernel as k
from lumbra_fixtures import Scene
from manager_fixtures import CorvathHost, TessikHost
from nimbal.enums import SelectionMode, ShapeType, StandardPlane, ViewDirection
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen
from nimbal.services.pikalo import Pikalo

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

# Values that name no registered shape. Each raised TypeError where an id
# is looked up; a dict answers them as keys it does not hold.
NOT_IDS = [None, 0, 3.5, object(), b"box_1", ("box_1",), "\ud800"]
UNKNOWN = "no_such_id"


def box(m, size=10.0, x=0.0):
    props = q.BoxProperties(width=size, height=size, depth=size, translation=q.Translation(x=x))
    return m.create_shape(ShapeType.BOX, props).shape_id


@pytest.fixture
def corvath():
    m = CorvathHost()
    a, b = box(m), box(m, x=5.0)
    m.union_shapes([a, b])
    box(m)
    plane = m.create_plane_from_standard(StandardPlane.XY).shape_id
    m.create_sketch(plane)
    m.log.clear()
    return m


@pytest.fixture
def tessik():
    m = TessikHost()
    a, b = m.create_rectangle(0, 0).shape_id, m.create_circle(10, 10).shape_id
    m.union_shapes([a, b])
    m.create_line((0, 0), (5, 5))
    m.log.clear()
    return m


def model(m):
    shapes = [(i, s.parent_id, s.name, s.color, s.properties, s.shape) for i, s in m._shapes.items()]
    return shapes, len(m._undo_redo._undo_stack), len(m._undo_redo._redo_stack)


CORVATH_LOOKUPS = {
    "get_shape": lambda m, i: m.get_shape(i),
    "update_shape": lambda m, i: m.update_shape(i, q.BoxProperties()),
    "update_shape_color": lambda m, i: m.update_shape_color(i, (1.0, 0.0, 0.0)),
    "rename_shape": lambda m, i: m.rename_shape(i, "x"),
    "remove_shape": lambda m, i: m.remove_shape(i),
    "decompose_shape": lambda m, i: m.decompose_shape(i),
    "get_base_shape": lambda m, i: m.get_base_shape(i),
    "get_modifier_chain": lambda m, i: m.get_modifier_chain(i),
    "union_shapes": lambda m, i: m.union_shapes([m.get_all_shape_ids()[-3], i]),
    "subtract_shapes": lambda m, i: m.subtract_shapes([i, m.get_all_shape_ids()[-3]]),
    "create_shape_array": lambda m, i: m.create_shape_array(i, q.ArrayProperties()),
    "fillet_shape": lambda m, i: m.fillet_shape(i, q.FilletProperties(edge_indices=[0])),
    "corner_round_shape": lambda m, i: m.corner_round_shape(i, q.CornerRoundProperties()),
    "polyline_round_shape": lambda m, i: m.polyline_round_shape(i, q.PolylineRoundProperties()),
    "extrude_shape": lambda m, i: m.extrude_shape(i, q.ExtrudeProperties()),
    "split_to_faces": lambda m, i: m.split_to_faces(i),
    "create_plane_from_face": lambda m, i: m.create_plane_from_face(i),
    "create_sketch": lambda m, i: m.create_sketch(i),
    "commit_sketch": lambda m, i: m.commit_sketch(i, CoreTessik()),
    "export_shape_to_step": lambda m, i: m.export_shape_to_step(i, m.export_path),
    "export_shape_to_iges": lambda m, i: m.export_shape_to_iges(i, m.export_path),
    "_snapshot": lambda m, i: m._snapshot(i),
}

TESSIK_LOOKUPS = {
    "get_shape": lambda m, i: m.get_shape(i),
    "update_shape": lambda m, i: m.update_shape(i, q.RectangleProperties()),
    "update_shape_color": lambda m, i: m.update_shape_color(i, (1.0, 0.0, 0.0)),
    "rename_shape": lambda m, i: m.rename_shape(i, "x"),
    "remove_shape": lambda m, i: m.remove_shape(i),
    "decompose_shape": lambda m, i: m.decompose_shape(i),
    "union_shapes": lambda m, i: m.union_shapes([m.get_all_shape_ids()[-1], i]),
    "subtract_shapes": lambda m, i: m.subtract_shapes([i, m.get_all_shape_ids()[-1]]),
}


def answer_for(m, op, shape_id, capture_logs):
    """What op answers for shape_id: its result, the hooks it called, the
    log records it wrote, and whether the model stayed as it was."""
    before = model(m)
    capture_logs.clear()
    result = op(m, shape_id)
    hooks = m.events()
    logged = [r.getMessage() for r in capture_logs.records if r.name.startswith("nimbal")]
    return result, hooks, logged, model(m) == before


LOOKUPS = [("corvath", name) for name in CORVATH_LOOKUPS] + [("tessik", name) for name in TESSIK_LOOKUPS]


@pytest.mark.parametrize("manager, name", LOOKUPS, ids=[f"{m}.{n}" for m, n in LOOKUPS])
def test_a_value_that_names_no_shape_gets_the_unknown_ids_answer(request, tmp_path, capture_logs, manager, name):
    m = request.getfixturevalue(manager)
    m.export_path = str(tmp_path / "one.step")
    op = (CORVATH_LOOKUPS if manager == "corvath" else TESSIK_LOOKUPS)[name]
    expected = answer_for(m, op, UNKNOWN, capture_logs)
    for not_id in NOT_IDS:
        got = answer_for(m, op, not_id, capture_logs)
        assert got == expected, not_id
        result, hooks, logged, unchanged = got
        assert result in (None, False, []) and hooks == [] and logged == [] and unchanged, not_id
    assert not (tmp_path / "one.step").exists()


@pytest.mark.parametrize("lookup", [
    lambda m: m.get_shape([]),
    lambda m: m.remove_shape({}),
    lambda m: m.union_shapes([m.get_all_shape_ids()[0], []]),
    lambda m: m.union_shapes(5),
])
def test_a_value_that_cannot_be_a_key_is_still_refused(corvath, lookup):
    with pytest.raises(TypeError):
        lookup(corvath)


@pytest.fixture
def view():
    scene = Scene(windowed=False)
    scene.lumbra.display_shape(Drulen.create_box(1.0, 2.0, 3.0), "box_1")
    scene.lumbra.display_plane("plane_1", (0.0, 0.0, 0.0), (0.0, 0.0, 1.0))
    return scene


VIEW_LOOKUPS = {
    "get_shape_info": lambda lb, i: lb.get_shape_info(i),
    "is_shape_visible": lambda lb, i: lb.is_shape_visible(i),
    "get_plane_ais": lambda lb, i: lb.get_plane_ais(i),
    "erase_shape": lambda lb, i: lb.erase_shape(i),
    "erase_plane": lambda lb, i: lb.erase_plane(i),
    "set_shape_visibility": lambda lb, i: lb.set_shape_visibility(i, False),
    "select_shapes": lambda lb, i: lb.select_shapes([i]),
    "select_shape": lambda lb, i: lb.select_shape(i),
}


@pytest.mark.parametrize("name", VIEW_LOOKUPS)
def test_the_view_answers_a_value_that_names_no_shape_as_an_unknown_id(view, capture_logs, name):
    lb, op = view.lumbra, VIEW_LOOKUPS[name]

    def state():
        return (list(lb.get_all_shapes()), list(lb._plane_objects), len(view.displayed()),
                lb.is_shape_visible("box_1"), lb.is_shape_visible("plane_1"))

    before, expected = state(), op(lb, UNKNOWN)
    assert expected in (None, False)
    for not_id in NOT_IDS:
        capture_logs.clear()
        assert op(lb, not_id) == expected, not_id
        assert capture_logs.records == [] and state() == before, not_id


def test_the_view_still_refuses_a_value_that_cannot_be_a_key(view):
    for lookup in (view.lumbra.get_shape_info, view.lumbra.is_shape_visible, view.lumbra.get_plane_ais):
        with pytest.raises(TypeError, match="unhashable"):
            lookup([])


# ---- booleans over any iterable, in its order ----

ITERABLES = {
    "tuple": tuple,
    "generator": lambda ids: (i for i in ids),
    "dict keys": lambda ids: dict.fromkeys(ids).keys(),
    "list with non-ids": lambda ids: [None, ids[0], 7, ids[1], object()],
}


@pytest.mark.parametrize("make", ITERABLES.values(), ids=ITERABLES.keys())
def test_booleans_take_any_iterable_of_ids_in_its_order(make):
    m = CorvathHost()
    # a 20-cube and a 10-cube half inside it: 500 of the small one overlap
    big, small = box(m, 20.0), box(m, 10.0, x=10.0)
    cut = m.get_shape(m.subtract_shapes(make([big, small])))
    assert cut.shape_type == ShapeType.SUBTRACTION and [c.shape_id for c in cut.components] == [big, small]
    assert k.volume(cut.shape) == pytest.approx(8000.0 - 500.0)
    m.undo()
    cut = m.get_shape(m.subtract_shapes(make([small, big])))
    assert k.volume(cut.shape) == pytest.approx(1000.0 - 500.0)
    m.undo()
    union = m.get_shape(m.union_shapes(make([small, big])))
    assert k.volume(union.shape) == pytest.approx(8500.0) and k.is_valid(union.shape)

    t = TessikHost()
    a, b = t.create_rectangle(0, 0, 20, 20).shape_id, t.create_rectangle(15, 0, 10, 10).shape_id
    assert k.area(t.get_shape(t.subtract_shapes(make([a, b]))).shape) == pytest.approx(400.0 - 50.0)
    t.undo()
    assert k.area(t.get_shape(t.subtract_shapes(make([b, a]))).shape) == pytest.approx(100.0 - 50.0)
    t.undo()
    assert k.area(t.get_shape(t.union_shapes(make([b, a]))).shape) == pytest.approx(450.0)


def test_one_id_given_where_the_ids_go_is_refused_naming_the_mistake(view, capture_logs):
    """A str is one id, not an iterable of ids: walking its characters named
    nothing and said nothing."""
    m, t = CorvathHost(), TessikHost()
    a, b = box(m), box(m, x=5.0)
    e, f = t.create_rectangle(0, 0).shape_id, t.create_circle(10, 10).shape_id
    for manager, sid in ((m, a), (t, e)):
        before = model(manager)
        manager.log.clear()
        for op in (manager.union_shapes, manager.subtract_shapes):
            for given in (sid, ""):
                with pytest.raises(TypeError, match=r"^shape_ids must be an iterable of ids \(a str is one id\), "
                                                    r"not 'str'$"):
                    op(given)
        assert model(manager) == before and manager.events() == []
    # The view logs it as its other refusals, and selects nothing.
    lb = view.lumbra
    capture_logs.clear()
    assert lb.select_shapes("box_1") is None
    assert [r.getMessage() for r in capture_logs.records] == [
        "Error selecting shapes: an argument must be an iterable of ids (a str is one id), not 'str'"]
    assert view.lumbra.get_context().NbSelected() == 0
    # Every other iterable still works, a list of one id included.
    lb.select_shapes(["box_1"])
    assert view.lumbra.get_context().NbSelected() == 1
    assert m.get_shape(m.union_shapes((i for i in (a, b)))).shape_type == ShapeType.UNION
    assert t.get_shape(t.union_shapes((e, f))).shape_type == ShapeType.UNION


PRESENTATION_CALLS = {
    "update_shape": lambda lb: lb.update_shape(None),
    "update_shape, no update": lambda lb: lb.update_shape(None, update=False),
    "set_shape_color": lambda lb: lb.set_shape_color(None, (1.0, 0.0, 0.0)),
    "set_shape_color, no colour": lambda lb: lb.set_shape_color(None, (1.0,)),
    "_configure_shape_edges": lambda lb: lb._configure_shape_edges(None, True),
}


@pytest.mark.parametrize("name", PRESENTATION_CALLS)
def test_the_view_answers_none_for_a_presentation_as_an_unknown_id(view, capture_logs, name):
    """What get_shape_info(unknown) gives the host's lookup (None) is no
    presentation: nothing done and nothing logged, not Python's NoneType
    error."""
    lb = view.lumbra
    shown = lb.get_shape_info("box_1")
    before = (list(lb.get_all_shapes()), len(view.displayed()), shown.ais_shape.Attributes().FaceBoundaryDraw())
    capture_logs.clear()
    assert PRESENTATION_CALLS[name](lb) is None
    assert capture_logs.records == []
    assert (list(lb.get_all_shapes()), len(view.displayed()), shown.ais_shape.Attributes().FaceBoundaryDraw()) == before


# ---- export file names as the host's file functions take them ----

@pytest.mark.parametrize("form", [pathlib.Path, lambda p: str(p).encode(), str], ids=["Path", "bytes", "str"])
def test_exports_take_path_like_file_names(tmp_path, form):
    m = CorvathHost()
    a, b = box(m, 10.0), box(m, 4.0, x=30.0)
    written = {
        "all.step": m.export_shapes_to_step(form(tmp_path / "all.step")),
        "all.igs": m.export_shapes_to_iges(form(tmp_path / "all.igs")),
        "one.step": m.export_shape_to_step(b, form(tmp_path / "one.step")),
        "one.igs": m.export_shape_to_iges(b, form(tmp_path / "one.igs")),
        "kernel.step": Drulen.export_step(m.get_shape(a).shape, form(tmp_path / "kernel.step")),
        "kernel.igs": Drulen.export_iges(m.get_shape(a).shape, form(tmp_path / "kernel.igs")),
        "kernel_all.step": Drulen().export_shapes_to_step([m.get_shape(b).shape], form(tmp_path / "kernel_all.step")),
        "kernel_all.igs": Drulen.export_shapes_to_iges([m.get_shape(b).shape], form(tmp_path / "kernel_all.igs")),
    }
    assert all(written.values()), written
    volumes = {"all": 1064.0, "one": 64.0, "kernel": 1000.0, "kernel_all": 64.0}
    for name in written:
        shape = Drulen.import_file(str(tmp_path / name))
        volume = volumes[name.split(".")[0]]
        if name.endswith(".step"):
            assert k.volume(shape) == pytest.approx(volume, rel=1e-6), name
        else:  # IGES gives faces: their bounding box
            assert k.bounding_box(shape)[3] == pytest.approx(32.0 if name != "kernel.igs" else 5.0), name


def test_an_export_name_of_another_type_is_refused(tmp_path):
    m = CorvathHost()
    box(m)
    with pytest.raises(TypeError, match="filename must be a str, bytes or os.PathLike, not 'int'"):
        m.export_shapes_to_step(5)
    assert list(tmp_path.iterdir()) == []


# ---- sizes that are NaN or infinite fail the size test ----

NAN, INF = math.nan, math.inf
# (type, record class, field, a NaN or infinite size, a size that fails the
# test as it always did)
BAD_SIZES = [
    (ShapeType.BOX, q.BoxProperties, "width", NAN, 0.0),
    (ShapeType.BOX, q.BoxProperties, "depth", INF, -1.0),
    (ShapeType.SPHERE, q.SphereProperties, "radius", INF, 0.0),
    (ShapeType.CYLINDER, q.CylinderProperties, "height", INF, -INF),
    (ShapeType.CONE, q.ConeProperties, "top_radius", NAN, -1.0),
    (ShapeType.CONE, q.ConeProperties, "top_radius", INF, -1.0),
    (ShapeType.TORUS, q.TorusProperties, "minor_radius", NAN, 0.0),
    (ShapeType.RECTANGLE, q.RectangleProperties, "height", INF, 0.0),
    (ShapeType.CIRCLE, q.CircleProperties, "radius", NAN, 0.0),
]


@pytest.mark.parametrize("shape_type, cls, field, bad, failing", BAD_SIZES,
                         ids=[f"{c.__name__}.{f}={b}" for _, c, f, b, _ in BAD_SIZES])
def test_a_nan_or_infinite_size_fails_like_a_zero_one(shape_type, cls, field, bad, failing):
    m = CorvathHost()
    props = cls(**{field: bad})
    assert m.create_shape(shape_type, props) is None
    assert m.create_shape(shape_type, cls(**{field: failing})) is None
    failed = m.events()
    assert len(failed) == 2 and failed[0] == failed[1]
    assert failed[0][:2] == ("failed", f"Create {shape_type.value.capitalize()}")
    assert len(m._shapes) == 0 and m.undo_depth() == 0

    good = m.create_shape(shape_type, cls())
    measure = k.area if shape_type in (ShapeType.RECTANGLE, ShapeType.CIRCLE) else k.volume
    size, kept = measure(good.shape), good.properties
    m.log.clear()
    assert m.update_shape(good.shape_id, props) is None
    assert m.events() == [("failed", "Update Shape", "Invalid properties: the shape could not be updated.")]
    assert good.properties is kept and measure(good.shape) == pytest.approx(size) and m.undo_depth() == 1


# ---- a stored colour beyond 0..1 is shown, not refused ----

@pytest.mark.parametrize("stored, shown", [
    ((2.0, 0.5, -1.0), (1.0, 0.5, 0.0)),
    ((NAN, 0.25, 0.5), (0.0, 0.25, 0.5)),
    ((INF, -INF, 1.0), (1.0, 0.0, 1.0)),
])
def test_the_view_shows_a_colour_the_manager_stored(capture_logs, stored, shown):
    m = CorvathHost()
    ms = m.get_shape(box(m))
    assert m.update_shape_color(ms.shape_id, stored)
    scene = Scene(windowed=False)
    lb = scene.lumbra
    assert lb.display_shape(ms.shape, ms.shape_id, ms.color) == ms.shape_id
    info = lb.get_shape_info(ms.shape_id)
    assert scene.displayed() == [info.ais_shape] and info.ais_shape.HasColor()
    assert info.ais_shape.Color().Values(k.Quantity_TOC_RGB) == pytest.approx(shown)
    lb.set_shape_color(info.ais_shape, (0.1, 0.2, 0.3))
    lb.set_shape_color(info.ais_shape, stored)
    assert info.ais_shape.Color().Values(k.Quantity_TOC_RGB) == pytest.approx(shown)
    assert [r for r in capture_logs.records if r.levelno >= logging.WARNING] == []


# ---- the README's hover recipe, run as written ----

def readme_block(first_line):
    """The indented code block of the README that starts with first_line."""
    lines = README.read_text().splitlines()
    start = lines.index("    " + first_line)
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).strip() + "\n"


def test_the_readme_hover_recipe_runs_as_written():
    scene = Scene(windowed=True)
    manager = CorvathHost()
    ms = manager.get_shape(box(manager, 20.0))
    lumbra, view = scene.lumbra, scene.view
    lumbra.display_shape(ms.shape, ms.shape_id, ms.color)
    lumbra.setup_initial_view()
    lumbra.set_projection(ViewDirection.ISO)
    view.FitAll(0.2, True)
    pikalo = Pikalo(scene.context)
    pikalo.set_mode(SelectionMode.VOLUME)
    recipe = {"manager": manager, "view": view, "lumbra": lumbra, "pikalo": pikalo}
    exec(readme_block("def hover_text(x, y):"), recipe)
    hover_text = recipe["hover_text"]

    top = view.Convert(0.0, 0.0, 10.0)  # the centre of the box's top face
    assert hover_text(*top) == "Box_1 (box)"
    assert hover_text(2, 2) == ""  # empty space: the hover id is None
    assert pikalo.get_hovered_shape_id(lumbra) is None
    lumbra.set_shape_visibility(ms.shape_id, False)
    assert hover_text(*top) == ""
    assert re.search(r"get_hovered_shape_id\(lumbra\)\s+# None over empty space", README.read_text())
