"""STEP export against its floor, the kernel's writer set to AP203 (the schema
the export writes, every other setting the kernel's own), on the same shapes
in the same run: nimbal's curved shapes, a box placed a hundred times (one
part, a hundred placements) and real files written by other programs,
assemblies among them.

    scripts/bench.sh exchange            # every line
    scripts/bench.sh exchange spheres    # the lines whose name starts so

Each line: the service's export called from Python (the shape built with
Drulen or imported with import_file), then the same export called from C++
and the floor writer (a new STEPControl_Writer, the schema AP203) on one
shape, taking turns round after round in one process
(bench/exchange_driver); "ratio" is the service's time over the floor's
there (best against best), "median" the median of the rounds' own ratios
(each round runs both, side by side: it holds on a loaded machine), "py
ratio" the Python call's best over the floor's (in another process), "goal"
the ratio the service keeps under (1.3 a file, 1.0 for the placed boxes, 1.1
in total).
The total line sums each column. Real files are the STEP and IGES files of the shared fixtures folder
(../shared/fixtures/real beside the checkout, or NIMBAL_REAL_FIXTURES).
"""
import os
import pathlib
import subprocess
import sys
import tempfile

from nimbal.services.drulen import Drulen as D

from drulen_bench import best_of

BUILD = os.environ.get("BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "build")
DRIVER = os.path.join(BUILD, "bench", "exchange_driver")
TMP = tempfile.mkdtemp(prefix="exchange-bench-")
SERVICE = D()


def spheres_fused():
    return D.fuse_shapes(D.create_sphere(10.0), D.create_sphere(8.0, (8.0, 0.0, 0.0)))


def extruded_circle():
    from nimbal.enums import ShapeType
    from nimbal.managers.corvath import CoreCorvath
    from nimbal.models import quenby as q
    mgr = CoreCorvath()
    circle = mgr.create_shape(ShapeType.CIRCLE, q.CircleProperties(radius=5.0))
    return mgr.get_shape(mgr.extrude_shape(circle.shape_id, q.ExtrudeProperties(depth=15.0))).shape


# The driver builds the same shapes by these names.
CURVED = {
    "spheres fused": spheres_fused,
    "box filleted on four edges": lambda: D.apply_fillet(D.create_box(10.0, 10.0, 10.0), 2.0, [0, 3, 6, 9]),
    "cylinder cut by a box": lambda: D.cut_shapes(D.create_cylinder(5.0, 20.0),
                                                  D.create_box(10.0, 20.0, 10.0, (0.0, -10.0, 5.0))),
    "torus": lambda: D.create_torus(10.0, 3.0),
    "cone": lambda: D.create_cone(5.0, 0.0, 10.0),
    "extruded circle": extruded_circle,
    "100 placed boxes": lambda: D().create_array_compound(D.create_box(10.0, 20.0, 30.0, (5.0, 10.0, 15.0)),
                                                          (10, 10, 1), (20.0, 40.0, 0.0)),
}

GOALS = {"100 placed boxes": 1.0}
FILE_GOAL, TOTAL_GOAL = 1.3, 1.1


def real_files():
    folder = os.environ.get("NIMBAL_REAL_FIXTURES")
    candidates = [pathlib.Path(folder)] if folder else [
        p / "shared" / "fixtures" / "real" for p in pathlib.Path(__file__).resolve().parents]
    for c in candidates:
        if c.is_dir():
            return sorted(f for f in c.iterdir() if f.suffix.lower() in (".step", ".stp", ".igs", ".iges"))
    return []


def calls_for(seconds):
    """More rounds for quick writes, fewer for large files."""
    return max(5, min(100, int(1.0 / max(seconds, 1e-4))))




def driver(what, calls):
    out = subprocess.run([DRIVER, str(calls), what], check=True, capture_output=True, text=True)
    service, default, median = (float(v) for v in out.stdout.split())
    return service, default, median


def main():
    if not os.path.exists(DRIVER):
        sys.exit(f"{DRIVER} is missing: build the project first")
    wanted = sys.argv[1:]
    lines = [(name, name, make) for name, make in CURVED.items()]
    lines += [(f.name, str(f), lambda f=f: D.import_file(str(f))) for f in real_files()]
    print(f"{'line':<44}{'python (s)':>12}{'service (s)':>12}{'AP203 (s)':>12}{'ratio':>8}{'median':>8}"
          f"{'py ratio':>10}{'goal':>6}")
    totals = [0.0, 0.0, 0.0]
    path = os.path.join(TMP, "out.step")
    for name, what, make in lines:
        if wanted and not any(name.startswith(w) for w in wanted):
            continue
        shape = make()
        if shape is None:
            print(f"{name[:43]:<44}  (not read)")
            continue
        first = best_of(lambda: SERVICE.export_shapes_to_step([shape], path), 1)
        calls = calls_for(first)
        py = best_of(lambda: SERVICE.export_shapes_to_step([shape], path), calls)
        service, default, median = driver(what, calls)
        for i, v in enumerate((py, service, default)):
            totals[i] += v
        goal = GOALS.get(name, FILE_GOAL)
        mark = "" if median <= goal else "  over"
        print(f"{name[:43]:<44}{py:>12.6f}{service:>12.6f}{default:>12.6f}{service / default:>8.2f}{median:>8.2f}"
              f"{py / default:>10.2f}{goal:>6.1f}{mark}", flush=True)
    py, service, default = totals
    print(f"{'total':<44}{py:>12.6f}{service:>12.6f}{default:>12.6f}{service / max(default, 1e-12):>8.2f}"
          f"{'':>8}{py / max(default, 1e-12):>10.2f}{TOTAL_GOAL:>6.1f}")


if __name__ == "__main__":
    main()
