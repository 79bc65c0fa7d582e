"""A STEP file nimbal writes, read back by the kernel's default reader (in
this process, as another program would read it), gives the shape nimbal
held: the same solids, volume, area, bounding box and validity. That holds
for every export path, for the STEP entries of a project file, for nimbal's
own curved shapes and for real files written by other programs."""
import random
import zipfile

import pytest

import _nimbal_testing as t
import shared_fixtures
from nimbal import kernel as k
from nimbal.enums import ShapeType as T
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen as D
from nimbal.services.ombrel import ProjectSerializer as PS


def facts(shape):
    solids = len(k.sub_shapes(shape, k.TopAbs_SOLID))
    return {"solids": solids, "volume": k.volume(shape) if solids else None, "area": k.area(shape),
            "box": k.bounding_box(shape), "valid": k.is_valid(shape)}


def assert_read_back_as_held(back, held, rel=1e-6):
    assert back is not None
    want, got = facts(held), facts(back)
    size = max(hi - lo for lo, hi in zip(want["box"][:3], want["box"][3:]))
    assert got["solids"] == want["solids"]
    assert got["valid"] == want["valid"]
    assert got["area"] == pytest.approx(want["area"], rel=rel)
    if want["volume"] is not None:
        assert got["volume"] == pytest.approx(want["volume"], rel=rel)
    assert got["box"] == pytest.approx(want["box"], abs=1e-4 * size)


def read_back(path):
    return t.read_step_unchecked(str(path))


def spheres_fused():
    return D.fuse_shapes(D.create_sphere(10.0), D.create_sphere(8.0, (8.0, 0.0, 0.0)))


def extruded_circle():
    mgr = CoreCorvath()
    circle = mgr.create_shape(T.CIRCLE, q.CircleProperties(radius=5.0))
    return mgr.get_shape(mgr.extrude_shape(circle.shape_id, q.ExtrudeProperties(depth=15.0))).shape


# Curved shapes whose faces lie on closed surfaces, their seams cut or whole.
CURVED = {
    "spheres fused": spheres_fused,
    "spheres fused, edges merged": lambda: D.unify_same_domain(spheres_fused()),
    "spheres fused, faces merged": lambda: t.unify_directly(spheres_fused(), True),
    "spheres fused, placed": lambda: D.rotate_shape(D.translate_shape(spheres_fused(), 5.0, -3.0, 2.0),
                                                    (0, 0, 0), (1, 1, 0), 40.0),
    "sphere minus sphere": lambda: D.cut_shapes(D.create_sphere(10.0), D.create_sphere(8.0, (8.0, 0.0, 0.0))),
    "sphere and box": lambda: D.fuse_shapes(D.create_sphere(10.0), D.create_box(10.0, 10.0, 10.0, (5.0, -5.0, -5.0))),
    "torus and sphere": lambda: D.fuse_shapes(D.create_torus(10.0, 3.0), D.create_sphere(4.0, (10.0, 0.0, 0.0))),
    "box filleted on four edges": lambda: D.apply_fillet(D.create_box(10.0, 10.0, 10.0), 2.0, [0, 3, 6, 9]),
    "cylinder cut by a box": lambda: D.cut_shapes(D.create_cylinder(5.0, 20.0),
                                                  D.create_box(10.0, 20.0, 10.0, (0.0, -10.0, 5.0))),
    "torus": lambda: D.create_torus(10.0, 3.0),
    "cone": lambda: D.create_cone(5.0, 0.0, 10.0),
    "extruded circle": extruded_circle,
}


@pytest.mark.parametrize("name", CURVED)
def test_a_curved_shape_reads_back_as_held(tmp_path, name):
    shape = CURVED[name]()
    assert k.is_valid(shape)
    path = tmp_path / "s.step"
    assert D().export_shapes_to_step([shape], str(path)) is True
    assert_read_back_as_held(read_back(path), shape)
    # The export changes nothing of the shape it was given.
    assert facts(shape) == facts(CURVED[name]())


def union_of_spheres(mgr):
    a = mgr.create_shape(T.SPHERE, q.SphereProperties(radius=10.0))
    b = mgr.create_shape(T.SPHERE, q.SphereProperties(radius=8.0, translation=q.Translation(x=8.0)))
    return mgr.union_shapes([a.shape_id, b.shape_id])


EXPORTS = {
    "manager, one shape": lambda mgr, uid, path: mgr.export_shape_to_step(uid, path),
    "manager, every shape": lambda mgr, uid, path: mgr.export_shapes_to_step(path),
    "service, a list": lambda mgr, uid, path: D().export_shapes_to_step([mgr.get_shape(uid).shape], path),
    "service, one shape": lambda mgr, uid, path: D.export_step(mgr.get_shape(uid).shape, path),
}


@pytest.mark.parametrize("export", EXPORTS)
def test_every_export_path_writes_a_union_of_spheres_that_reads_back_whole(tmp_path, export):
    mgr = CoreCorvath()
    uid = union_of_spheres(mgr)
    union = mgr.get_shape(uid).shape
    assert k.volume(union) == pytest.approx(5220.8, rel=1e-4)
    path = tmp_path / "u.step"
    assert EXPORTS[export](mgr, uid, str(path)) is True
    assert_read_back_as_held(read_back(path), union)


def test_curved_shapes_written_into_one_file_read_back_together(tmp_path):
    shapes = [make() for make in CURVED.values()]
    path = tmp_path / "all.step"
    assert D().export_shapes_to_step(shapes, str(path)) is True
    back = read_back(path)
    assert len(k.sub_shapes(back, k.TopAbs_SOLID)) == len(shapes)
    assert k.is_valid(back)
    assert k.volume(back) == pytest.approx(sum(k.volume(s) for s in shapes), rel=1e-6)
    assert k.area(back) == pytest.approx(sum(k.area(s) for s in shapes), rel=1e-6)


def test_the_step_entries_of_a_project_read_back_as_held(tmp_path):
    """A program that reads a project file by its JSON and its STEP entries
    gets the shapes the manager held: imported ones and faces split off."""
    mgr = CoreCorvath()
    source = tmp_path / "turned.step"
    assert D.export_step(CURVED["spheres fused, placed"](), str(source))
    imported = mgr.import_shape(str(source))
    faces = mgr.split_to_faces(union_of_spheres(mgr))
    held = {imported.shape_id: imported.shape, **{f: mgr.get_shape(f).shape for f in faces}}
    if REAL is not None:
        part = mgr.import_shape(str(REAL / DAMAGED_WITHOUT_PCURVES[-1]))
        held[part.shape_id] = part.shape
    path = tmp_path / "p.vrex"
    assert PS.save_project(str(path), mgr)
    with zipfile.ZipFile(path) as zf:
        for shape_id, shape in held.items():
            entry = tmp_path / f"{shape_id}.step"
            entry.write_bytes(zf.read(f"shapes/{shape_id}.step"))
            assert_read_back_as_held(read_back(entry), shape, rel=1e-5)


# ---------------------------------------------------------------- real files

REAL = shared_fixtures.REAL if shared_fixtures.REAL.is_dir() else None
# Files other programs wrote whose round trip a writer without pcurves
# damages (an area 23% larger, a volume moved, a valid shell made invalid).
DAMAGED_WITHOUT_PCURVES = [
    "occt__bug23591_VZ-387.igs",
    "smem__matlab__nurbs_utils__IGES_Toolbox__IGESfiles__srfOfRev.igs",
    "occt__OCC8842_cone_Ideas.igs",
    "asitus__data__cad__canrec__2021-06-18_z-axis_plate.stp",
]


def imported_and_exported(tmp_path, name):
    """A real file imported by a manager and exported by it: the file's path
    and the shape held."""
    mgr = CoreCorvath()
    imported = mgr.import_shape(str(REAL / name))
    assert imported is not None
    path = tmp_path / "out.step"
    assert mgr.export_shape_to_step(imported.shape_id, str(path)) is True
    return path, imported.shape


@pytest.mark.skipif(REAL is None, reason="the shared folder of real files is not beside this checkout")
@pytest.mark.parametrize("name", DAMAGED_WITHOUT_PCURVES)
def test_a_real_file_imported_and_exported_reads_back_as_held(tmp_path, name):
    path, shape = imported_and_exported(tmp_path, name)
    # An open shell has no volume to keep; its area, box and validity count.
    assert_read_back_as_held(read_back(path), shape, rel=1e-5)


def test_pcurves_are_written_whatever_the_hosts_writer_setting(tmp_path):
    """A host that set the kernel's writer to leave pcurves out still gets
    them in nimbal's files, and its setting back."""
    t.set_exchange_setting("write.surfacecurve.mode", 0)
    try:
        path = tmp_path / "s.step"
        assert D.export_step(spheres_fused(), str(path)) is True
        assert "PCURVE(" in path.read_text()
        assert t.exchange_setting("write.surfacecurve.mode")[0] == 0
    finally:
        t.set_exchange_setting("write.surfacecurve.mode", 1)


def random_boolean(rng):
    def primitive():
        at = tuple(rng.uniform(-6.0, 6.0) for _ in range(3))
        axis = tuple(rng.choice([-1.0, 1.0]) * rng.uniform(0.2, 1.0) for _ in range(3))
        kind = rng.choice(["sphere", "sphere", "torus", "cylinder", "cone", "box"])
        if kind == "sphere":
            return D.create_sphere(rng.uniform(3.0, 10.0), at)
        if kind == "torus":
            return D.create_torus(rng.uniform(6.0, 9.0), rng.uniform(1.0, 3.0), at, axis)
        if kind == "cylinder":
            return D.create_cylinder(rng.uniform(2.0, 6.0), rng.uniform(5.0, 15.0), at, axis)
        if kind == "cone":
            return D.create_cone(rng.uniform(2.0, 6.0), rng.uniform(0.0, 2.0), rng.uniform(5.0, 15.0), at, axis)
        return D.create_box(*(rng.uniform(3.0, 12.0) for _ in range(3)), at)

    shape = rng.choice([D.fuse_shapes, D.cut_shapes])(primitive(), primitive())
    if shape is not None and rng.random() < 0.5:
        axis = tuple(rng.uniform(0.1, 1.0) for _ in range(3))
        shape = D.rotate_shape(shape, (1.0, -2.0, 0.5), axis, rng.uniform(10.0, 350.0))
    return shape


def deviation(back, held):
    """How far what was read back is from what was held; None when it has
    other solids or another validity."""
    if back is None:
        return None
    want, got = facts(held), facts(back)
    if got["solids"] != want["solids"] or got["valid"] != want["valid"]:
        return None
    return max(abs(got[key] - want[key]) / abs(want[key]) for key in ("volume", "area"))


def test_booleans_of_curved_solids_read_back_at_least_as_close_as_from_the_kernels_writer(tmp_path):
    """Seeded booleans of spheres, tori, cylinders, cones and boxes, half of
    them turned: nimbal's file reads back as close to the shape as the
    kernel's own writer's (pcurves, AP203) does, and exactly in most cases."""
    rng = random.Random(20261212)
    ours, theirs = tmp_path / "ours.step", tmp_path / "theirs.step"
    exact = {"ours": 0, "theirs": 0}
    cases = 0
    while cases < 25:
        shape = random_boolean(rng)
        if shape is None or not k.sub_shapes(shape, k.TopAbs_SOLID) or not k.is_valid(shape):
            continue
        cases += 1
        assert D.export_step(shape, str(ours)) is True
        assert t.write_with_other_writer(shape, str(theirs))
        mine, other = deviation(read_back(ours), shape), deviation(read_back(theirs), shape)
        assert mine is not None or other is None
        if mine is not None and other is not None:
            assert mine <= other + 1e-9
        exact["ours"] += mine is not None and mine < 1e-6
        exact["theirs"] += other is not None and other < 1e-6
    assert exact["ours"] >= cases - 2
    assert exact["ours"] > exact["theirs"]


# ------------------------------------------------ as the kernel's writer writes

# Files whose read-back the kernel's writer set to AP203 keeps whole: points
# held outside any edge (free vertices, some of them a file's highest or
# lowest points), and solids in assemblies.
AS_THE_KERNEL_WRITES = [
    "occt__trj8_k1-pe-214.stp",
    "asitus__data__cad__nist__NIST_CTC_STEP_PMI__nist_ctc_02_asme1_ap242-e2.stp",
    "occt__bug31670_russian.stp",
]


def written_facts(shape):
    out = facts(shape)
    out["vertices"] = len(k.sub_shapes(shape, k.TopAbs_VERTEX))
    out["faces"] = len(k.sub_shapes(shape, k.TopAbs_FACE))
    return out


def assert_reads_back_as_the_kernels(ours, shapes, tmp_path):
    """The file at `ours` reads back as the kernel's writer set to AP203 makes
    of `shapes`: the same counts and validity, the same measures."""
    theirs = tmp_path / "kernel.step"
    assert t.write_with_kernel_ap203_writer(shapes, str(theirs))
    want, got = written_facts(read_back(theirs)), written_facts(read_back(ours))
    for key in ("vertices", "faces", "solids", "valid"):
        assert got[key] == want[key], key
    assert got["area"] == pytest.approx(want["area"], rel=1e-9)
    assert got["volume"] == pytest.approx(want["volume"], rel=1e-9)
    assert got["box"] == pytest.approx(want["box"], rel=1e-9, abs=1e-9)


@pytest.mark.skipif(REAL is None, reason="the shared folder of real files is not beside this checkout")
@pytest.mark.parametrize("name", AS_THE_KERNEL_WRITES)
def test_a_real_file_exported_reads_back_as_from_the_kernels_writer(tmp_path, name):
    path, shape = imported_and_exported(tmp_path, name)
    assert_reads_back_as_the_kernels(path, [shape], tmp_path)


@pytest.mark.skipif(REAL is None, reason="the shared folder of real files is not beside this checkout")
def test_a_projects_step_entry_keeps_free_vertices(tmp_path):
    mgr = CoreCorvath()
    imported = mgr.import_shape(str(REAL / AS_THE_KERNEL_WRITES[0]))
    path = tmp_path / "p.vrex"
    assert PS.save_project(str(path), mgr)
    entry = tmp_path / "entry.step"
    with zipfile.ZipFile(path) as zf:
        entry.write_bytes(zf.read(f"shapes/{imported.shape_id}.step"))
    assert_reads_back_as_the_kernels(entry, [imported.shape], tmp_path)


def placed_boxes(n):
    """One box placed `n` times: one part, n placements."""
    box = t.make_box(10.0, 20.0, 30.0)
    return t.compound_of([t.located(box, (40.0 * i, 0.0, 0.0), 15.0 * i) for i in range(n)])


def free_points_and_a_box():
    box = D.create_box(10.0, 10.0, 10.0)
    points = [D.create_polyline([(0.0, 0.0, 40.0), (1.0, 0.0, 40.0)])]
    vertices = [k.sub_shapes(points[0], k.TopAbs_VERTEX)[0], k.sub_shapes(box, k.TopAbs_VERTEX)[0]]
    return t.compound_of([box, *vertices])


# nimbal's own shapes whose files the kernel's writer keeps whole as well.
OWN_AS_THE_KERNEL_WRITES = {
    "a part placed a hundred times": lambda: [placed_boxes(100)],
    "free points beside a solid": lambda: [free_points_and_a_box()],
    "placed parts and free points, two roots": lambda: [placed_boxes(3), free_points_and_a_box()],
    "the same shape twice": lambda: [placed_boxes(2), placed_boxes(2)],
}


@pytest.mark.parametrize("name", OWN_AS_THE_KERNEL_WRITES)
def test_own_shapes_exported_read_back_as_from_the_kernels_writer(tmp_path, name):
    shapes = OWN_AS_THE_KERNEL_WRITES[name]()
    path = tmp_path / "out.step"
    assert D().export_shapes_to_step(shapes, str(path)) is True
    assert_reads_back_as_the_kernels(path, shapes, tmp_path)


@pytest.mark.skipif(REAL is None, reason="the shared folder of real files is not beside this checkout")
@pytest.mark.parametrize("host_assembly", [0, 1])
def test_free_vertices_are_written_whatever_the_hosts_assembly_setting(tmp_path, host_assembly):
    """A host that set the kernel's writer to write no assemblies (which
    drops free vertices) or assemblies of every compound still gets the
    kernel's own way in nimbal's files, and its setting back."""
    shape = D.import_file(str(REAL / AS_THE_KERNEL_WRITES[0]))
    kernels = t.exchange_setting("write.step.assembly")[0]
    path = tmp_path / "out.step"
    t.set_exchange_setting("write.step.assembly", host_assembly)
    try:
        assert D.export_step(shape, str(path)) is True
        assert t.exchange_setting("write.step.assembly")[0] == host_assembly
    finally:
        t.set_exchange_setting("write.step.assembly", kernels)
    assert_reads_back_as_the_kernels(path, [shape], tmp_path)


def test_a_part_placed_a_hundred_times_is_written_once(tmp_path):
    path = tmp_path / "boxes.step"
    boxes = D().create_array_compound(D.create_box(10.0, 20.0, 30.0), (10, 10, 1), (20.0, 40.0, 0.0))
    assert D().export_shapes_to_step([boxes], str(path)) is True
    text = path.read_text()
    assert text.count("ADVANCED_FACE(") == 6
    assert text.count("NEXT_ASSEMBLY_USAGE_OCCURRENCE(") == 100
    back = read_back(path)
    assert len(k.sub_shapes(back, k.TopAbs_SOLID)) == 100
    assert k.volume(back) == pytest.approx(100 * 6000.0)
    assert k.bounding_box(back) == pytest.approx(k.bounding_box(boxes), abs=1e-6)
