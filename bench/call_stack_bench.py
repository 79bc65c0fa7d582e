"""What a call into nimbal costs on a thread with a small stack, where it
runs on a stack mapped for the thread (same thread), against the main
thread and a thread with a stack of 8 MiB, where it runs in place: a cheap
call (get_shape) and the load of the deepest model a file may hold (a chain
of 500 arrays).

    scripts/bench.sh call_stack

Goal: a cheap call on a small-stack thread costs no more than a few
microseconds more than in place.
"""

import os
import tempfile
import threading
import time

from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS

from corvath_bench import best_of  # the script's own folder is on the path

CALLS = 100_000


def on_thread(stack_kib, work):
    """work() on the main thread (stack_kib None) or on a new thread of that stack."""
    if stack_kib is None:
        return work()
    out = []
    threading.stack_size(stack_kib << 10)
    t = threading.Thread(target=lambda: out.append(work()))
    t.start()
    t.join()
    threading.stack_size(0)
    return out[0]


def main():
    mgr = CoreCorvath()
    sid = mgr.create_shape(ShapeType.BOX, q.BoxProperties()).shape_id
    top = sid
    for _ in range(500):
        top = mgr.create_shape_array(top, q.ArrayProperties(count_x=1))
    path = os.path.join(tempfile.mkdtemp(), "deep.vrex")
    assert PS.save_project(path, mgr)

    def calls():
        t0 = time.perf_counter()
        for _ in range(CALLS):
            mgr.get_shape(top)
        return (time.perf_counter() - t0) / CALLS

    def load():
        return best_of(3, CoreCorvath, lambda m: PS.load_project(path, m))

    print(f"{'thread':>16} {'get_shape (us)':>15} {'load of 500 levels (ms)':>24}")
    for label, kib in (("main", None), ("8 MiB stack", 8192), ("128 KiB stack", 128), ("64 KiB stack", 64)):
        per_call = on_thread(kib, calls)
        load_s = on_thread(kib, load)
        print(f"{label:>16} {per_call * 1e6:15.3f} {load_s * 1e3:24.1f}")


if __name__ == "__main__":
    main()
