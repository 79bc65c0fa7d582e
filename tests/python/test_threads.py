"""What a host may do with managers from threads, as the README and the
class docstrings say: a manager belongs to one thread at a time. Handed from
thread to thread it stays whole and its hooks run on the thread that made
the call; managers of their own on threads running at once do not meet."""
import json
import subprocess
import sys
import threading

from nimbal import kernel as k
from nimbal.enums import ShapeType as T
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q

# One script of edits, as text: the child below runs it too.
SCRIPT = r'''
import os
from nimbal import kernel as k
from nimbal.enums import ShapeType as T
from nimbal.managers.corvath import CoreCorvath
from nimbal.managers.tessik import CoreTessik
from nimbal.models import quenby as q
from nimbal.services.ombrel import ProjectSerializer as PS


def corvath_steps(mgr, folder):
    """The edits, one callable each: a thread may run any of them."""
    ids = {}
    def keep(key, made):
        ids[key] = made if isinstance(made, str) else made.shape_id
    return [
        lambda: keep("box", mgr.create_shape(T.BOX, q.BoxProperties(width=10.0, height=10.0, depth=10.0))),
        lambda: keep("ball", mgr.create_shape(T.SPHERE, q.SphereProperties(
            translation=q.Translation(10.0, 10.0, 10.0), radius=6.0))),
        lambda: keep("union", mgr.union_shapes([ids["box"], ids["ball"]])),
        lambda: keep("rod", mgr.create_shape(T.CYLINDER, q.CylinderProperties(
            translation=q.Translation(40.0, 0.0, 0.0), radius=2.0, height=30.0))),
        lambda: keep("array", mgr.create_shape_array(ids["rod"], q.ArrayProperties(count_x=3, spacing_x=5.0))),
        lambda: mgr.undo(),
        lambda: mgr.redo(),
        lambda: PS.save_project(os.path.join(folder, "model.vrex"), mgr),
        lambda: PS.load_project(os.path.join(folder, "model.vrex"), mgr),
    ]


def tessik_steps(sketch):
    ids = {}
    return [
        lambda: ids.setdefault("a", sketch.create_rectangle(0.0, 0.0, 20.0, 10.0).shape_id),
        lambda: ids.setdefault("b", sketch.create_rectangle(10.0, 0.0, 20.0, 10.0).shape_id),
        lambda: sketch.union_shapes([ids["a"], ids["b"]]),
        lambda: sketch.undo(),
        lambda: sketch.redo(),
    ]


def summary(mgr, size=k.volume):
    """Each listed shape's kind, name, size and component count, and the history's state."""
    out = []
    for i in mgr.get_all_shape_ids():
        ms = mgr.get_shape(i)
        out.append([ms.shape_type.value, ms.name, round(size(ms.shape), 3), len(ms.components)])
    return out + [mgr.can_undo, mgr.can_redo]
'''
exec(SCRIPT)


class ThreadHost(CoreCorvath):
    """Records on which thread each hook ran."""

    def __init__(self):
        super().__init__()
        self.hook_threads = []

    def _notify_shape_created(self, shape_id, ms):
        self.hook_threads.append(threading.get_ident())

    def _notify_undo_redo_changed(self, can_undo, can_redo):
        self.hook_threads.append(threading.get_ident())


def on_a_thread(step):
    """Runs `step` on a new thread and waits for it: the manager is that
    thread's until the call returned. The thread's id."""
    seen = {}

    def run():
        seen["id"] = threading.get_ident()
        seen["result"] = step()

    t = threading.Thread(target=run)
    t.start()
    t.join()
    return seen["id"]


def test_a_manager_handed_from_thread_to_thread_stays_whole(tmp_path):
    reference = CoreCorvath()
    for step in corvath_steps(reference, str(tmp_path)):
        step()
    (tmp_path / "handed").mkdir()
    host = ThreadHost()
    for step in corvath_steps(host, str(tmp_path / "handed")):
        before = len(host.hook_threads)
        ident = on_a_thread(step)
        # Hooks run on the thread that made the call.
        assert set(host.hook_threads[before:]) <= {ident}
    assert summary(host) == summary(reference)
    assert [s[0] for s in summary(host)[:-2]] == ["union", "array"]
    # The history goes on across threads: an edit on one, its undo on the first.
    on_a_thread(lambda: host.create_shape(T.BOX, q.BoxProperties()))
    host.undo()
    assert summary(host) == summary(reference)[:-2] + [False, True]


def test_a_sketch_manager_handed_from_thread_to_thread_stays_whole():
    reference = CoreTessik("plane_1", q.PlaneProperties())
    for step in tessik_steps(reference):
        step()
    sketch = CoreTessik("plane_1", q.PlaneProperties())
    for step in tessik_steps(sketch):
        on_a_thread(step)
    assert summary(sketch, k.area) == summary(reference, k.area)
    assert summary(sketch, k.area)[2][:3] == ["union", "Union_1", 300.0]


CONCURRENT = SCRIPT + r'''
import json, sys, tempfile, threading

def run_all(folder):
    mgr, sketch = CoreCorvath(), CoreTessik("plane_1", q.PlaneProperties())
    for step in corvath_steps(mgr, folder):
        step()
    for step in tessik_steps(sketch):
        step()
    return [summary(mgr), summary(sketch, k.area)]

base = tempfile.mkdtemp()
reference = run_all(os.path.join(base))
results = []
def worker(n):
    folder = os.path.join(base, str(n))
    os.mkdir(folder)
    for _ in range(3):
        results.append(run_all(folder))
threads = [threading.Thread(target=worker, args=(n,)) for n in range(6)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps([reference, results]))
'''


def test_managers_of_their_own_on_threads_at_once_do_not_meet():
    run = subprocess.run([sys.executable, "-c", CONCURRENT], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    reference, results = json.loads(run.stdout)
    assert len(results) == 18
    assert all(r == reference for r in results)
    assert [s[0] for s in reference[0][:-2]] == ["union", "array"]
