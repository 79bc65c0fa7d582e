"""Real parts through the geometry manager against the raw kernel doing the
same work in the driver's process (bench/corvath_driver), in the same run.

    scripts/bench.sh parts              # every row
    scripts/bench.sh parts union        # the rows whose name starts so

union: two parts imported, the second moved so that its bounding box is
centred on the first's, united by the manager; against the faster of the
kernel's serial and parallel fuse, each with the edge merge the union does.
The volumes must agree. Goal: median within 1.3x, none above 2.5x.
fillet: three edges of a part rounded by the manager (the edges and radius
the driver found the builder rounds validly); against the fillet builder
alone, in NIMBAL_BENCH_ROUNDS rounds (3) of the builder then nimbal, each
side's best taken. Goal: median within 1.8x, none above 4x.
fork: a child forked after the parent's union of the first pair runs that
union itself; it must finish.
Parts: NIMBAL_PARTS_DIR (by default ../shared/fixtures/real beside the
checkout), STEP files only.
"""
import os
import statistics
import subprocess
import sys
import time

from nimbal import kernel as k
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(HERE, "..", "build")
DRIVER = os.path.join(BUILD, "bench", "corvath_driver")
# Rounds of the fillet rows (each side's best round is taken).
ROUNDS = int(os.environ.get("NIMBAL_BENCH_ROUNDS", "3"))
PARTS = os.environ.get("NIMBAL_PARTS_DIR") or os.path.join(HERE, "..", "..", "shared", "fixtures", "real")

PAIRS = [
    ("occt__linkrods.step", "occt__pr1db.stp"),
    ("occt__pr1db.stp", "occt__bm2_ec_leverrod-A.stp"),
    ("asitus__data__cad__blends__0045_bb_boxblend_03_colored_mirrored.stp",
     "asitus__data__cad__blends__0050_extruder_drive_grabcad.stp"),
    ("asitus__data__cad__blends__0084_P10_grabcad-high-koncept_colored.step",
     "asitus__data__cad__canrec__2021-06-18_z-axis_plate.stp"),
    ("asitus__data__cad__holes__277345.stp", "asitus__data__cad__holes__setbt_f8205080_hem.stp"),
    ("brepnet__example_files__step_examples__52890_dc92327c_3.stp", "occt__bm2_ec_leverrod-A.stp"),
    ("occt__bug27693_cornetta-step.stp", "occt__bug30053.stp"),
    ("occt__bug32745_pmi1.stp", "occt__trj1_io1-tc.stp"),
    ("occt__trj4_k1_geo-tc-214.stp", "occt__trj4_k1_top-ec-214.stp"),
    ("occt__bug30053.stp", "occt__pr1db.stp"),
    ("asitus__data__cad__holes__277345.stp", "occt__bm2_ec_leverrod-A.stp"),
    ("occt__bug27693_cornetta-step.stp", "asitus__data__cad__blends__0050_extruder_drive_grabcad.stp"),
]
FILLET_PARTS = sorted({p for pair in PAIRS for p in pair})


def driver(op, calls, *args):
    out = subprocess.run([DRIVER, op, str(calls), *args], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    line = next(ln for ln in reversed(out.stdout.splitlines()) if ln.startswith(op + " "))
    return line.split()[1:]


def quietly(fn):
    # The kernel's data exchange prints its statistics on descriptor 1.
    sys.stdout.flush()
    saved, null = os.dup(1), os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    try:
        return fn()
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(null)


def imported_pair(a, b, offset):
    m = CoreCorvath()
    first = quietly(lambda: m.import_shape(os.path.join(PARTS, a)))
    second = quietly(lambda: m.import_shape(os.path.join(PARTS, b), properties=q.ImportedProperties(
        translation=q.Translation(*offset))))
    return m, [first.shape_id, second.shape_id] if first and second else None


def union_row(a, b, repeats):
    path_a, path_b = os.path.join(PARTS, a), os.path.join(PARTS, b)
    offset = [float(v) for v in driver("parts_offset", 1, path_a, path_b)]
    best, volume = float("inf"), None
    for _ in range(repeats):
        m, ids = imported_pair(a, b, offset)
        t0 = time.perf_counter()
        uid = m.union_shapes(ids)
        best = min(best, time.perf_counter() - t0)
        volume = k.volume(m.get_shape(uid).shape) if uid else None
    serial = driver("parts_fuse", repeats, path_a, path_b, "serial")
    parallel = driver("parts_fuse", repeats, path_a, path_b, "parallel")
    floor = min(float(serial[0]), float(parallel[0]))
    same = volume is not None and abs(volume - float(serial[1])) <= 1e-6 * abs(float(serial[1]))
    name = f"{a[:18]}+{b[:18]}"
    print(f"union {name:<38}{best * 1e3:>10.1f}{float(serial[0]) * 1e3:>10.1f}{float(parallel[0]) * 1e3:>10.1f}"
          f"{best / floor:>8.2f}  {'same volume' if same else f'VOLUME {volume} vs {serial[1]}'}", flush=True)
    return best / floor


def unions():
    print(f"{'union':<44}{'nimbal':>10}{'serial':>10}{'parallel':>10}{'ratio':>8}   (ms; ratio over the faster)")
    ratios = [union_row(a, b, 2) for a, b in PAIRS]
    summary("unions", ratios, 1.3, 2.5)


def fillet_row(part, repeats):
    raw = best = float("inf")
    # The machine's speed drifts for seconds at a time: the row is measured
    # in rounds, the builder then nimbal, and each side's best is taken.
    for _ in range(ROUNDS):
        found = driver("parts_fillet", repeats, os.path.join(PARTS, part))
        if found is None:
            print(f"fillet {part[:40]:<40}   no three edges the builder rounds")
            return None
        raw, radius, edges = min(raw, float(found[0])), float(found[1]), [int(e) for e in found[2:]]
        for _ in range(repeats):
            m = CoreCorvath()
            ms = quietly(lambda: m.import_shape(os.path.join(PARTS, part)))
            t0 = time.perf_counter()
            fid = m.fillet_shape(ms.shape_id, q.FilletProperties(fillet_radius=radius, edge_indices=edges))
            best = min(best, time.perf_counter() - t0)
            if fid is None:
                print(f"fillet {part[:40]:<40}   the manager refused it")
                return None
    print(f"fillet {part[:40]:<40}{best * 1e3:>10.1f}{raw * 1e3:>10.1f}{best / raw:>8.2f}", flush=True)
    return best / raw


def fillets():
    print(f"{'fillet of three edges':<47}{'nimbal':>10}{'builder':>10}{'ratio':>8}   (ms)")
    ratios = [r for r in (fillet_row(p, 3) for p in FILLET_PARTS) if r is not None]
    summary("fillets", ratios, 1.8, 4.0)


def summary(what, ratios, median_goal, worst_goal):
    med, worst = statistics.median(ratios), max(ratios)
    ok = med <= median_goal and worst <= worst_goal
    print(f"{what}: median {med:.2f} (goal <= {median_goal}), worst {worst:.2f} (goal <= {worst_goal}): "
          f"{'met' if ok else 'NOT met'}", flush=True)


def fork():
    a, b = PAIRS[0]
    offset = [float(v) for v in driver("parts_offset", 1, os.path.join(PARTS, a), os.path.join(PARTS, b))]
    m, ids = imported_pair(a, b, offset)
    t0 = time.perf_counter()
    assert m.union_shapes(ids) is not None
    parent = time.perf_counter() - t0
    m2, ids2 = imported_pair(a, b, offset)
    pid = os.fork()
    if pid == 0:
        os._exit(0 if m2.union_shapes(ids2) is not None else 1)
    t0 = time.perf_counter()
    deadline = t0 + max(60.0, 20 * parent)
    while time.perf_counter() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.01)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print(f"fork: the child's union never finished (killed after {deadline - t0:.0f} s): NOT met")
        return
    print(f"fork: parent's union {parent * 1e3:.1f} ms, the forked child's {(time.perf_counter() - t0) * 1e3:.1f} ms,"
          f" exit status {os.waitstatus_to_exitcode(status)}: {'met' if status == 0 else 'NOT met'}")


ROWS = [("union", unions), ("fillet", fillets), ("fork", fork)]


def main():
    if not os.path.exists(DRIVER):
        sys.exit(f"{DRIVER} is missing: build the project first")
    import warnings
    warnings.simplefilter("ignore", DeprecationWarning)  # the fork row forks a threaded process
    wanted = sys.argv[1:]
    for name, fn in ROWS:
        if not wanted or any(name.startswith(w) for w in wanted):
            fn()


if __name__ == "__main__":
    main()
