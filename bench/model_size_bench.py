"""Edit and load costs against the size of the model: one creation and one
union in a model of 20,000 shapes against the same in an empty model, and
project loads of growing size against loads of half the size and against
creating the same shapes, each ratio measured in the same run.

    scripts/bench.sh model_size [--quick]

Goals: a creation and a union in a 20,000-shape model (arrays included)
within 1.5x of the same in an empty model; loading 4,000 box-and-array pairs
within 2.4x of loading 2,000; a load of n shapes of any kind at most 1.2x
creating them, growing linearly with n.
"""

import os
import sys
import tempfile
import time

from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS

BOX = q.BoxProperties(width=10, height=10, depth=10)


def box(mgr, i):
    return mgr.create_shape(ShapeType.BOX, q.BoxProperties(width=10, height=10, depth=10,
                                                           translation=q.Translation(x=i * 20.0))).shape_id


def boxes(mgr, n):
    for i in range(n):
        box(mgr, i)


def pairs(mgr, n):
    """n boxes, each in an array of two: 2n shapes."""
    for i in range(n):
        mgr.create_shape_array(box(mgr, i), q.ArrayProperties(count_x=2, spacing_x=11.0))


def extrudes(mgr, n):
    """n rectangles, each extruded: 2n shapes."""
    for i in range(n):
        r = mgr.create_shape(ShapeType.RECTANGLE, q.RectangleProperties(width=10, height=5,
                                                                        translation=q.Translation(x=i * 20.0)))
        mgr.extrude_shape(r.shape_id, q.ExtrudeProperties(depth=3.0))


MODELS = [
    ("empty model", lambda m: None),
    ("20,000 boxes", lambda m: boxes(m, 20000)),
    ("20,000 boxes and one array", lambda m: (boxes(m, 19999), pairs(m, 1))),
    ("10,000 box-array pairs", lambda m: pairs(m, 10000)),
]


def per_creation(mgr, reps):
    t0 = time.perf_counter()
    for i in range(reps):
        mgr.create_shape(ShapeType.BOX, BOX)
    return (time.perf_counter() - t0) / reps


def per_union(mgr, reps):
    total = 0.0
    for i in range(reps):
        a = mgr.create_shape(ShapeType.BOX, BOX).shape_id
        b = mgr.create_shape(ShapeType.BOX, q.BoxProperties(width=10, height=10, depth=10,
                                                            translation=q.Translation(x=5.0))).shape_id
        t0 = time.perf_counter()
        assert mgr.union_shapes([a, b])
        total += time.perf_counter() - t0
    return total / reps


def edits(rounds, reps):
    """Rounds over all the models in turn, so each sees the same state of the
    machine; the best round of each counts."""
    print("== one edit against the size of the model (per edit, best of rounds) ==")
    models = []
    for label, fill in MODELS:
        mgr = CoreCorvath()
        fill(mgr)
        per_creation(mgr, 20)  # warm up
        models.append((label, mgr))
    best = {label: [float("inf"), float("inf")] for label, _ in models}
    for _ in range(rounds):
        for label, mgr in models:
            best[label][0] = min(best[label][0], per_creation(mgr, reps))
            best[label][1] = min(best[label][1], per_union(mgr, max(1, reps // 8)))
    create0, union0 = best[models[0][0]]
    for label, _ in models:
        create_s, union_s = best[label]
        print(f"{label:<28} create {create_s * 1e3:8.4f} ms  ratio {create_s / create0:5.2f}   "
              f"union {union_s * 1e3:8.4f} ms  ratio {union_s / union0:5.2f}")


def timed(run):
    t0 = time.perf_counter()
    run()
    return time.perf_counter() - t0


def loads(sizes, rounds):
    """Each round loads and creates every size in turn, so all see the same
    state of the machine; the best round of each counts."""
    print("== project loads: against half the size and against creating the same shapes ==")
    with tempfile.TemporaryDirectory() as tmp:
        for label, fill, per in [("boxes", boxes, 1), ("box-array pairs", pairs, 2), ("extrudes", extrudes, 2)]:
            paths = {}
            for n in sizes[label]:
                src = CoreCorvath()
                fill(src, n)
                paths[n] = os.path.join(tmp, f"{label}-{n}.vrex")
                assert PS.save_project(paths[n], src)
            best = {n: [float("inf"), float("inf")] for n in paths}
            for _ in range(rounds):
                for n, path in paths.items():
                    m = CoreCorvath()
                    best[n][0] = min(best[n][0], timed(lambda: PS.load_project(path, m)))
                    assert len(m.get_all_shape_ids()) == n
                    best[n][1] = min(best[n][1], timed(lambda: fill(CoreCorvath(), n)))
            last = None
            for n, (load_s, create_s) in best.items():
                grow = f"x2 size: ratio {load_s / last:5.2f}" if last else ""
                print(f"{n:>6} {label:<16} ({n * per:>6} shapes)  load {load_s:8.3f} s  create {create_s:8.3f} s  "
                      f"load/create {load_s / create_s:5.2f}   {grow}")
                last = load_s


def main():
    quick = "--quick" in sys.argv
    edits(rounds=3 if quick else 5, reps=200 if quick else 400)
    loads({"boxes": [4000, 8000], "box-array pairs": [1000, 2000, 4000], "extrudes": [1000, 2000]}
          if not quick else {"boxes": [2000, 4000], "box-array pairs": [500, 1000], "extrudes": [250, 500]},
          rounds=2 if quick else 5)


if __name__ == "__main__":
    sys.exit(main())
