"""What the checks of kernel results cost: each operation through the
geometry manager against the same kernel work done directly in C++
(bench/corvath_driver), in the same run, with the ratio and its goal.

    scripts/bench.sh checks            # every row
    scripts/bench.sh checks extrude    # the rows whose name starts so

Floors: extrude, the prism of the rectangle along its normal; unions of two
boxes and of two spheres, the serial fuse and the edge merge the union
makes; the fillet of a box's 12 edges, the fillet builder in the driver's
own process; the chain of 20 unions, fuse, merge and the kernel's checker
at each step (the manager checks each union it registers). The manager's
rows are the best of several runs, each on a fresh manager; each row is
measured in NIMBAL_BENCH_ROUNDS rounds (7), and each side's best is taken. The unions run
again last in a process with a thread of its own (the floors' driver
stays single-threaded).
"""
import os
import sys
import threading
import time

from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q

from corvath_bench import DRIVER, kernel  # the driver's floors, read as the manager bench reads them


def best_of(repeats, setup, run):
    best = float("inf")
    for _ in range(repeats):
        state = setup()
        t0 = time.perf_counter()
        assert run(state) is not None
        best = min(best, time.perf_counter() - t0)
    return best


# The machine's speed drifts for seconds at a time (the same row gave 1.0
# and 2.5 a minute apart): each row is measured in several rounds, nimbal
# then its floor, and each side's best round is taken.
ROUNDS = int(os.environ.get("NIMBAL_BENCH_ROUNDS", "7"))


def row(name, manager, floor, goal):
    """`manager` and `floor` measure once each, in seconds."""
    manager_s = floor_s = float("inf")
    for _ in range(ROUNDS):
        manager_s = min(manager_s, manager())
        floor_s = min(floor_s, floor())
    ratio = manager_s / floor_s
    verdict = "" if goal is None else ("met" if ratio <= goal else "NOT met")
    goal_text = "" if goal is None else f"<= {goal:.2f}"
    print(f"{name:<36}{manager_s * 1e3:>12.3f}{floor_s * 1e3:>12.3f}{ratio:>8.2f}  {goal_text:<8} {verdict}",
          flush=True)


def manager_with(*shapes):
    m = CoreCorvath()
    for kind, props in shapes:
        m.create_shape(kind, props)
    return m, m.get_all_shape_ids()


def box(x):
    return ShapeType.BOX, q.BoxProperties(width=10, height=10, depth=10, translation=q.Translation(x=x))


def sphere(x):
    return ShapeType.SPHERE, q.SphereProperties(radius=10, translation=q.Translation(x=x))


def extrude():
    rect = (ShapeType.RECTANGLE, q.RectangleProperties(width=10, height=20))
    row("extrude of a rectangle",
        lambda: best_of(300, lambda: manager_with(rect),
                        lambda s: s[0].extrude_shape(s[1][0], q.ExtrudeProperties(depth=5))),
        lambda: kernel("extrude", 300), 1.5)


def union_boxes(where=""):
    row("union of two boxes" + where,
        lambda: best_of(30, lambda: manager_with(box(0.0), box(5.0)), lambda s: s[0].union_shapes(s[1])),
        lambda: kernel("fuse_merge_boxes", 30), 1.3)


def union_spheres(where=""):
    row("union of two spheres" + where,
        lambda: best_of(20, lambda: manager_with(sphere(0.0), sphere(5.0)), lambda s: s[0].union_shapes(s[1])),
        lambda: kernel("fuse_merge_spheres", 20), 1.3)


def fillet():
    row("fillet of 12 box edges",
        lambda: best_of(10, lambda: manager_with(box(0.0)),
                        lambda s: s[0].fillet_shape(s[1][0], q.FilletProperties(fillet_radius=1.0))),
        lambda: kernel("fillet_raw", 10), 1.6)


def chain():
    def run(s):
        m, ids = s
        acc = ids[0]
        for sid in ids[1:]:
            acc = m.union_shapes([acc, sid])
        return acc
    row("chain of 20 unions", lambda: best_of(3, lambda: manager_with(*[box(i * 5.0) for i in range(21)]), run),
        lambda: kernel("union_chain", 20), None)


def in_a_threaded_host(fn):
    """The row again in a process that runs a thread of its own (as a
    toolkit's host does), where the faces of a result are checked side by
    side; the rows after it run there too."""
    def threaded():
        threading.Thread(target=threading.Event().wait, daemon=True).start()
        fn(", host thread")
    return threaded


ROWS = [("extrude", extrude), ("union of two boxes", union_boxes), ("union of two spheres", union_spheres),
        ("fillet", fillet), ("chain", chain),
        ("union of two boxes, host thread", in_a_threaded_host(union_boxes)),
        ("union of two spheres, host thread", in_a_threaded_host(union_spheres))]


def main():
    if not os.path.exists(DRIVER):
        sys.exit(f"{DRIVER} is missing: build the project first")
    wanted = sys.argv[1:]
    print(f"{'row':<36}{'nimbal ms':>12}{'floor ms':>12}{'ratio':>8}  {'goal':<8}")
    for name, fn in ROWS:
        if not wanted or any(name.startswith(w) for w in wanted):
            fn()


if __name__ == "__main__":
    main()
