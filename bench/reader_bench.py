"""What reading in the reader process costs.

    scripts/bench.sh reader            # every line
    scripts/bench.sh reader host       # the lines whose name starts so

host: the median STEP import of one box in this process as it is, then
again with 4 GiB of touched memory held (a fork would copy its page
tables; a spawned reader does not care); the ratio must stay within 1.3.
boxes: 100 placed boxes exported to one STEP file and imported back
through nimbal, against the raw kernel calls of bench/drulen_driver in its
own process (same kernel, same run); the ratio is nimbal's median over the
driver's.
real: each STEP and IGES file of the shared real-file fixtures (NIMBAL_REAL_FILES
names another folder) imported through Drulen.import_file against the
driver's raw read of the same file with the kernel's default reader settings
(bench/drulen_driver read), best of a few calls each, in NIMBAL_BENCH_ROUNDS
rounds (3); then the median and the worst ratio over the files both read.
Goal: median within 1.3x, none above 2x.
`real NAME` runs the files whose name holds NAME.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from nimbal.services.drulen import Drulen as D

BUILD = os.environ.get("BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "build")
DRIVER = os.path.join(BUILD, "bench", "drulen_driver")
TMP = tempfile.mkdtemp(prefix="reader-bench-")
GIB = 1 << 30
# The machine's speed drifts for seconds at a time: each real file is
# measured in several rounds, nimbal then the raw read, and each side's best
# round is taken.
ROUNDS = int(os.environ.get("NIMBAL_BENCH_ROUNDS", "3"))


def best_of(fn, calls):
    return min(timed(fn, calls))


def timed(fn, calls):
    times = []
    for _ in range(calls):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return times


def median_of(fn, calls):
    times = []
    for _ in range(calls):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def quiet(fn):
    # The kernel's data exchange prints its statistics on descriptor 1.
    def run():
        sys.stdout.flush()
        saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        try:
            fn()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
            os.close(null)
    return run


def driver(op, calls, path, *sizes):
    env = dict(os.environ, NIMBAL_BENCH_STEP=path)
    out = subprocess.run([DRIVER, op, str(calls), *sizes], check=True, capture_output=True, text=True, env=env)
    return float(out.stdout.strip())  # best seconds per call


def available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def host_size():
    path = os.path.join(TMP, "box.step")
    assert D.export_step(D.create_box(10, 20, 30), path)
    run = quiet(lambda: D.import_file(path))
    run()
    small = median_of(run, 100)
    if available() < 6 * GIB:
        print(f"{'host 4 GiB':<24}   skipped: less than 6 GiB of memory available")
        return
    held = bytearray(4 * GIB)
    held[::4096] = b"\x01" * (len(held) // 4096)  # every page touched
    large = median_of(run, 100)
    del held
    print(f"{'host 4 GiB':<24}{small * 1e3:>12.2f}{large * 1e3:>12.2f}{large / small:>8.2f}   (small, large ms)")


def boxes():
    path = os.path.join(TMP, "boxes.step")
    shapes = [D.create_box(1, 1, 1, (2.0 * i, 0, 0)) for i in range(100)]
    service = D()
    export = quiet(lambda: service.export_shapes_to_step(shapes, path))
    export()
    ex = best_of(export, 20)
    ex_raw = driver("step", 20, path, "100")
    imp = quiet(lambda: D.import_file(path))
    imp()
    im = best_of(imp, 20)
    im_raw = driver("import", 20, path)
    print(f"{'boxes 100 export':<24}{ex * 1e3:>12.2f}{ex_raw * 1e3:>12.2f}{ex / ex_raw:>8.2f}   (nimbal, raw ms)")
    print(f"{'boxes 100 import':<24}{im * 1e3:>12.2f}{im_raw * 1e3:>12.2f}{im / im_raw:>8.2f}   (nimbal, raw ms)")


def real_files_folder():
    if os.environ.get("NIMBAL_REAL_FILES"):
        return os.environ["NIMBAL_REAL_FILES"]
    here = os.path.abspath(os.path.dirname(__file__))
    while here != os.path.dirname(here):
        here = os.path.dirname(here)
        candidate = os.path.join(here, "shared", "fixtures", "real")
        if os.path.isdir(candidate):
            return candidate
    return None


def real(names=()):
    folder = real_files_folder()
    if not folder:
        print(f"{'real':<24}   skipped: no shared/fixtures/real folder (set NIMBAL_REAL_FILES)")
        return
    files = sorted(f for f in os.listdir(folder) if f.lower().endswith((".step", ".stp", ".iges", ".igs")))
    files = [f for f in files if not names or any(n in f for n in names)]
    ratios = {"STEP": [], "IGES": []}
    for name in files:
        path = os.path.join(folder, name)
        kind = "IGES" if name.lower().endswith((".iges", ".igs")) else "STEP"
        env = dict(os.environ, NIMBAL_BENCH_FILE=path)
        shape = None

        def imp():
            nonlocal shape
            shape = D.import_file(path)
        imp = quiet(imp)
        first = best_of(imp, 1)
        calls = 1 if first > 3 else 3 if first > 0.5 else 7
        ours = raw = float("inf")
        label = (".." + name[-40:]) if len(name) > 42 else name  # the end tells files apart
        for _ in range(ROUNDS):
            ours = min(ours, best_of(imp, calls))
            out = subprocess.run([DRIVER, "read", str(calls)], capture_output=True, text=True, env=env)
            if out.returncode != 0 or shape is None:
                break
            raw = min(raw, float(out.stdout.strip()))
        if out.returncode != 0 or shape is None:
            print(f"{label:<44}{ours * 1e3:>10.1f}{'-':>10}{'-':>8}   {kind} not read "
                  f"({'nimbal' if shape is None else 'raw'})")
            continue
        ratios[kind].append(ours / raw)
        print(f"{label:<44}{ours * 1e3:>10.1f}{raw * 1e3:>10.1f}{ours / raw:>8.2f}   {kind}")
    every = ratios["STEP"] + ratios["IGES"]
    for kind, values in (("STEP", ratios["STEP"]), ("IGES", ratios["IGES"]), ("all", every)):
        if values:
            print(f"{'real ' + kind + ' median':<44}{'':>20}{statistics.median(values):>8.2f}   ({len(values)} files)")
            print(f"{'real ' + kind + ' worst':<44}{'':>20}{max(values):>8.2f}")
    if every:
        met = statistics.median(every) <= 1.3 and max(every) <= 2.0
        print(f"{'real: goal median <= 1.3, worst <= 2':<44}{'':>28}{'met' if met else 'NOT met'}")


LINES = [("host", host_size), ("boxes", boxes), ("real", real)]


def main():
    if not os.path.exists(DRIVER):
        sys.exit(f"{DRIVER} is missing: build the project first")
    wanted = sys.argv[1:]
    if wanted and wanted[0] == "real":
        print(f"{'file':<44}{'nimbal':>10}{'raw':>10}{'ratio':>8}   (best ms)")
        return real(wanted[1:])
    print(f"{'line':<24}{'a':>12}{'b':>12}{'ratio':>8}")
    for name, fn in LINES:
        if not wanted or any(name.startswith(w) for w in wanted):
            fn()


if __name__ == "__main__":
    main()
