"""Booleans whose operands give many face pairs to intersect run in the
kernel's parallel mode: the same shape as one step at a time, and a process
forked after one runs its own to the end; so does one forked after the
faces of a result were checked side by side."""
import math

import pytest

from damaged_files import run_in_child
from nimbal import kernel as k
from nimbal.services.drulen import Drulen

GRIDS = """
from nimbal.services.drulen import Drulen as D
def grids():
    svc = D()
    # Upright cylinders crossed by lying ones: every crossing is a pair of
    # curved faces to intersect, enough for the parallel mode.
    up = svc.create_array_compound(D.create_cylinder(1.0, 12.0, (0, 0, 0), (0, 0, 1)), (3, 3, 1), (3.0, 3.0, 0.0))
    lying = svc.create_array_compound(D.create_cylinder(0.8, 20.0, (7.5, 0, -4.5), (1, 0, 0)), (1, 3, 2),
                                      (0.0, 3.0, 3.0))
    return up, lying
"""
exec(GRIDS)


def test_a_boolean_of_many_face_pairs_gives_the_shape_of_its_steps():
    up, lying = grids()  # noqa: F821 (defined by GRIDS)
    whole = Drulen.fuse_shapes(up, lying)
    # One lying cylinder at a time meets three upright ones: few pairs.
    folded = up
    for part in k.sub_shapes(lying, k.TopAbs_SOLID):
        folded = Drulen.fuse_shapes(folded, part)
    assert k.is_valid(whole) and k.is_valid(folded)
    assert k.volume(whole) == pytest.approx(k.volume(folded), rel=1e-6)
    assert len(k.sub_shapes(whole, k.TopAbs_FACE)) == len(k.sub_shapes(folded, k.TopAbs_FACE))
    cut = Drulen.cut_shapes(up, lying)
    assert k.is_valid(cut)
    assert k.volume(cut) == pytest.approx(k.volume(whole) - k.volume(lying), rel=1e-5)


FORK_CHILD = GRIDS + r"""
import warnings
from damaged_files import emit, in_forked_child
from nimbal import kernel as k
warnings.simplefilter("ignore", DeprecationWarning)  # fork of a threaded process
up, lying = grids()
def measured(shape):
    return [k.volume(shape), k.is_valid(shape)]
parent = D.fuse_shapes(up, lying)
child, status = in_forked_child(lambda: measured(D.fuse_shapes(up, lying)))
emit(parent=measured(parent), child=child, status=status)
"""


def test_a_child_forked_after_a_parallel_boolean_runs_one_to_the_end():
    status, lines, stderr = run_in_child(FORK_CHILD)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert r["child"] is not None, "the forked child never finished its boolean"
    assert r["status"] == 0 and r["child"] == r["parent"] and r["parent"][1] is True


CHECK_FORK_CHILD = r"""
import sys, threading, warnings
import _nimbal_testing as t
from damaged_files import emit, in_forked_child
from nimbal import kernel as k
from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
warnings.simplefilter("ignore", DeprecationWarning)  # fork of a threaded process
def union():
    m = CoreCorvath()
    for x in (0.0, 5.0):
        m.create_shape(ShapeType.SPHERE, q.SphereProperties(radius=10, translation=q.Translation(x=x)))
    return k.volume(m.get_shape(m.union_shapes(m.get_all_shape_ids())).shape)
t.use_kernel_threads(sys.argv[1] == "kernel threads")
threading.Thread(target=threading.Event().wait, daemon=True).start()  # a host's own thread
parent = union()  # its new faces checked side by side on the pool
child, status = in_forked_child(union)
emit(parent=parent, child=child, status=status)
"""


# TBB's pool lets the caller run every task of a loop itself when its
# workers are gone; the kernel's own threads (a build without TBB) do not.
@pytest.mark.parametrize("pool", ["TBB", "kernel threads"])
def test_a_child_forked_after_a_checked_union_checks_its_own_to_the_end(pool):
    status, lines, stderr = run_in_child(CHECK_FORK_CHILD, pool)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert r["child"] is not None, "the forked child never finished checking its union"
    # Two spheres of radius 10, 5 apart: both, less the lens they share.
    lens = math.pi * (4 * 10 + 5) * (2 * 10 - 5) ** 2 / 12
    assert r["status"] == 0 and r["child"] == r["parent"] == pytest.approx(2 * 4 / 3 * math.pi * 1000 - lens, rel=1e-6)
