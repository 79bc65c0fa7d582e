"""A result made of valid shapes is checked from the faces the operation made
(a plate's face whose outline a fillet changed keeps its holes): the check
must give the kernel's checker's verdict on the whole result, never passing
what it refuses."""
import json
import os
import random

import pytest

import _nimbal_testing as t
from nimbal import kernel as k
from nimbal.services.drulen import Drulen as D
from shared_fixtures import REAL

SQUARE = [(0, 0), (100, 0), (100, 100), (0, 100)]
HOLES = [(20, 20, 5), (50, 50, 5), (80, 80, 5), (20, 80, 5)]
INNER = [(10, 10), (90, 10), (90, 90), (10, 90)]
ALL_HOLES = [1, 2, 3, 4]
EVERY_WIRE = [0, 1, 2, 3, 4]


@pytest.fixture(scope="module")
def plate():
    face = t.plate(SQUARE, HOLES)
    assert k.is_valid(face)
    return face


# (wires of the plate kept, a new outline, new holes, new wires turned,
# whether the checker passes the face)
@pytest.mark.parametrize("keep, outline, holes, turned, valid", [
    (ALL_HOLES, INNER, [], False, True),
    (ALL_HOLES, [(22, 0), (100, 0), (100, 100), (22, 100)], [], False, False),
    (ALL_HOLES, [(30, 0), (100, 0), (100, 100), (30, 100)], [], False, False),
    (ALL_HOLES, INNER, [], True, False),
    ([0, 1, 2, 3], [], [(60, 30, 3)], False, True),
    (EVERY_WIRE, [], [(52, 50, 5)], False, False),
    (EVERY_WIRE, [], [(50, 50, 2)], False, False),
    (EVERY_WIRE, [], [(50, 50, 20)], False, False),
    (EVERY_WIRE, [], [(60, 30, 3)], True, False),
    (EVERY_WIRE, [], [(150, 30, 3)], False, False),
], ids=["smaller outline", "outline through holes", "outline leaving holes out", "outline turned",
        "hole replaced", "new hole crossing a kept one", "new hole in a kept one", "new hole around a kept one",
        "new hole turned", "new hole outside"])
def test_new_wires_are_checked_as_the_checker_finds_them(plate, keep, outline, holes, turned, valid):
    face = t.rewired(plate, keep, outline, holes, turned)
    assert k.is_valid(face) is valid
    assert t.valid_since(face, [plate]) is valid


# The outline's first edge replaced by a path on its vertices: the outline's
# other edges are the same edges, whose pairs with the holes were tested on
# the plate.
@pytest.mark.parametrize("via, valid", [
    ([(50, 10)], True),
    ([(50, -10)], True),
    ([(50, 52)], False),
    ([(30, 30), (10, 22)], False),
], ids=["in", "out", "through a hole", "across a hole"])
def test_an_outline_that_took_over_edges_is_checked_as_the_checker_finds_it(plate, via, valid):
    face = t.detour(plate, 0, via)
    assert k.is_valid(face) is valid
    assert t.valid_since(face, [plate]) is valid


def test_faces_with_one_wire_kept_none_or_one_twice_are_checked(plate):
    # One kept wire.
    one_kept = t.rewired(plate, [1], INNER, [], False)
    # The same holes on a face of its own: nothing kept.
    twin = t.plate(SQUARE, HOLES)
    # A wire twice: the checker's fault to find.
    twice = t.rewired(plate, [1, 1, 2, 3], INNER, [], False)
    assert k.is_valid(one_kept) and k.is_valid(twin) and not k.is_valid(twice)
    assert t.valid_since(one_kept, [plate]) and t.valid_since(twin, [plate])
    assert not t.valid_since(twice, [plate])


@pytest.mark.parametrize("wire", [0, 1], ids=["new outline", "kept hole"])
def test_a_vertex_with_a_point_on_the_surface_is_checked(wire):
    # The checker reads a vertex's verdict on the face for the first few
    # vertices in the face's order only.
    plate = t.plate(SQUARE, HOLES)
    face = t.rewired(plate, ALL_HOLES, INNER, [], False)
    t.put_point_on_surface(face, wire, 3.0)
    assert t.valid_since(face, [plate]) is k.is_valid(face) is (wire != 0)


def test_a_face_made_from_one_with_a_seam_is_checked():
    # The checker stops reading the edges' verdicts on a face at a seam's
    # second turn: a hole after it on the face before may hold an edge the
    # checker would refuse where the hole comes first, as it does here.
    lateral = next(f for f in k.sub_shapes(D.create_cylinder(20, 40), k.TopAbs_FACE)
                   if len(k.sub_shapes(f, k.TopAbs_EDGE)) >= 3)
    before = lateral
    for z in (10, 20, 30):
        before = D.cut_shapes(before, D.create_cylinder(3, 10, (0, -25, z), (0, 1, 0)))
    (before,) = k.sub_shapes(before, k.TopAbs_FACE)
    # The outline with its seam, a hole of its own, a hole touching the
    # outline; the hole of its own is made anew.
    outline, own, touching = k.sub_shapes(before, k.TopAbs_WIRE)
    assert not set(k.sub_shapes(own, k.TopAbs_VERTEX)) & (
        set(k.sub_shapes(outline, k.TopAbs_VERTEX)) | set(k.sub_shapes(touching, k.TopAbs_VERTEX)))
    t.unmark_same_parameter(before, 2)
    assert k.is_valid(before)
    hole_first = t.with_wire_copied(before, [2, 0], 1)
    assert not k.is_valid(hole_first)
    assert not t.valid_since(hole_first, [before])
    # In the order before, the checker passes it.
    kept_in_order = t.with_wire_copied(before, [0, 2], 1)
    assert k.is_valid(kept_in_order) and t.valid_since(kept_in_order, [before])


@pytest.mark.parametrize("part, radius", [
    ("asitus__data__cad__holes__277345.stp", 0.15921683329346806),
    ("asitus__data__cad__holes__setbt_f8205080_hem.stp", 0.48613424071957756),
    ("occt__trj1_io1-tc.stp", 0.12825365505590863),
])
def test_a_fillet_of_a_holed_part_is_checked_from_what_it_changed(part, radius):
    shape = D.import_file(str(REAL / part))
    result = t.fillet_here(shape, radius, [0, 1, 2])
    assert t.valid_since(result, [shape]) and t.whole_checker_passes(result)


def fillet_verdicts(shape, radius, edges):
    """(the operation's check, the whole checker) on a fillet of `shape`,
    worked out in a child process (the kernel's fillet can crash); None if it
    did, [] if the fillet failed."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            result = t.fillet_here(shape, radius, edges)
            out = [] if result.IsNull() else [(t.valid_since(result, [shape]), t.whole_checker_passes(result))]
        except Exception:
            out = []
        os.write(write, json.dumps(out).encode())
        os._exit(0)
    os.close(write)
    data = b""
    while chunk := os.read(read, 65536):
        data += chunk
    os.close(read)
    os.waitpid(pid, 0)
    return json.loads(data) if data else None


def test_random_fillets_of_real_parts_are_checked_as_the_checker_finds_them():
    rng = random.Random(11)
    compared = proven = crashed = 0
    for part in ("asitus__data__cad__holes__277345.stp", "asitus__data__cad__nist__nist_ctc_02_colored_opt.stp",
                 "occt__trj6_k1-ec-214.stp"):
        shape = D.import_file(str(REAL / part))
        edges = k.sub_shapes(shape, k.TopAbs_EDGE)
        index = {e: i for i, e in enumerate(edges)}
        holed = [f for f in k.sub_shapes(shape, k.TopAbs_FACE) if len(k.sub_shapes(f, k.TopAbs_WIRE)) >= 3]
        candidates = sorted({index[e] for f in holed for e in k.sub_shapes(f, k.TopAbs_EDGE)})
        box = k.bounding_box(shape)
        size = max(box[3] - box[0], box[4] - box[1], box[5] - box[2])
        for _ in range(8):
            picked = sorted(rng.sample(candidates, rng.choice([1, 2, 3])))
            verdicts = fillet_verdicts(shape, size * rng.choice([1e-3, 3e-3, 1e-2]), picked)
            if verdicts is None:
                crashed += 1
                continue
            for passed, checker in verdicts:
                compared += 1
                proven += passed
                assert passed is checker, (part, picked)
    # Most fillets round; a crash of the kernel's fillet skips its case.
    assert compared >= 12 and proven >= compared // 2 and crashed <= 6, (compared, proven, crashed)


@pytest.mark.parametrize("bad_at", [None, 0, 9, 19], ids=["all valid", "first bad", "middle bad", "last bad"])
def test_faces_checked_side_by_side_give_the_checker_s_verdict(plate, bad_at):
    """In a threaded host the faces an operation made are checked side by
    side on the kernel's pool: every one of them is checked."""
    import threading
    started = threading.Thread(target=lambda: None)  # a threaded host: the pool is used
    started.start()
    started.join()
    good = t.rewired(plate, [1], INNER, [], False)
    bad = t.rewired(plate, [1], [(22, 0), (100, 0), (100, 100), (22, 100)], [], False)
    assert k.is_valid(good) and not k.is_valid(bad)
    faces = [bad if i == bad_at else t.rewired(plate, [1], INNER, [], False) for i in range(20)]
    result = t.compound_of(faces)
    assert t.valid_since(result, [plate]) is (bad_at is None) is k.is_valid(result)
