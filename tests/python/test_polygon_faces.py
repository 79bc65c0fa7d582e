"""Planar faces bounded by straight edges are passed without the kernel's
checker where a few distances prove it would pass them: the test must never
pass a face the checker refuses."""
import random

import pytest

import _nimbal_testing as t
from nimbal import kernel as k
from nimbal.services.drulen import Drulen as D


def faces(shape):
    return k.sub_shapes(shape, k.TopAbs_FACE)


def box_face(placed):
    box = D.create_box(4, 6, 8, (1, 2, 3))
    if placed:
        box = D.rotate_shape(D.translate_shape(box, 5, -7, 9), (0, 0, 0), (1, 2, 3), 33)
    return faces(box)[0]


@pytest.mark.parametrize("placed", [False, True], ids=["in place", "moved and turned"])
@pytest.mark.parametrize("damage, scale, checker_passes", [
    ("edge turned", 1.0, False),
    ("loop turned", 1.0, False),
    ("vertex moved", 3.0, False),
    ("line on the plane moved", 3.0, False),
    # The checker passes these; the polygon test leaves them to it.
    ("vertex moved", 0.7, True),
    ("line on the plane moved", 0.7, True),
    ("vertex tighter than its edge", 1.0, True),
])
def test_each_damage_is_left_to_the_checker(placed, damage, scale, checker_passes):
    face = box_face(placed)
    assert t.plain_polygon_face(face) and k.is_valid(face)
    damaged = dict(t.damaged_polygon_faces(face, scale))[damage]
    assert k.is_valid(damaged) is checker_passes
    assert not t.plain_polygon_face(damaged)


def test_placed_faces_and_small_offsets_stay_plain():
    face = box_face(False)
    for damage, scale in (("placed", 1.0), ("vertex moved", 0.3), ("line on the plane moved", 0.3)):
        moved = dict(t.damaged_polygon_faces(face, scale))[damage]
        assert t.plain_polygon_face(moved) and k.is_valid(moved), damage


def test_curved_holed_and_unpaved_faces_are_left_to_the_checker():
    cylinder = D.create_cylinder(2, 5, (0, 0, 0), (0, 0, 1))
    assert not any(t.plain_polygon_face(f) for f in faces(cylinder))  # circles on the caps
    holed = D.cut_shapes(D.create_box(10, 10, 2), D.create_box(2, 2, 5))
    assert any(len(k.sub_shapes(f, k.TopAbs_WIRE)) == 2 for f in faces(holed))
    assert not any(t.plain_polygon_face(f) for f in faces(holed) if len(k.sub_shapes(f, k.TopAbs_WIRE)) == 2)
    # A face the polygon maker leaves without lines on its plane.
    assert not t.plain_polygon_face(t.polygon_face([(0, 0, 0), (3, 0, 0), (3, 2, 0), (0, 2, 0)]))


def random_planar_shapes(rng, count):
    """Unions and subtractions of boxes (moved, some turned), merged or not,
    and prisms of random polygons (simple or crossing)."""
    for _ in range(count):
        a = D.create_box(rng.uniform(1, 20), rng.uniform(1, 20), rng.uniform(1, 20))
        b = D.create_box(rng.uniform(1, 20), rng.uniform(1, 20), rng.uniform(1, 20),
                         tuple(rng.uniform(-5, 5) for _ in range(3)))
        if rng.random() < 0.5:
            b = D.rotate_shape(b, (0, 0, 0), (rng.random(), rng.random(), rng.random() + 0.1), rng.uniform(0, 90))
        combined = D.fuse_shapes(a, b) if rng.random() < 0.5 else D.cut_shapes(a, b)
        if combined is not None:
            yield combined
            merged = D.unify_same_domain(combined)
            if merged is not None:
                yield merged
        polygon = t.polygon_face([(rng.uniform(-10, 10), rng.uniform(-10, 10), 0.0) for _ in range(rng.randint(3, 7))])
        if polygon is not None and not polygon.IsNull():
            prism = D.extrude_shape(polygon, rng.uniform(1, 5))
            if prism is not None:
                yield prism


def test_no_face_the_checker_refuses_is_passed():
    rng = random.Random(20261213)
    plain = invalid_damaged = 0
    for shape in random_planar_shapes(rng, 12):
        for face in faces(shape):
            if t.plain_polygon_face(face):
                plain += 1
                assert k.is_valid(face)
            for scale in (0.3, 0.7, 3.0):
                for damage, damaged in t.damaged_polygon_faces(face, scale):
                    valid = k.is_valid(damaged)
                    invalid_damaged += not valid
                    assert valid or not t.plain_polygon_face(damaged), damage
    # The test passed faces, and was shown faces it had to refuse.
    assert plain > 100 and invalid_damaged > 1000
