"""What ordinary hosts do around the reader process: fork, exit while a
thread is inside the core, change directory, name files in bytes or names
that are not UTF-8, reap their children, hand over files that are not what
they say, and leave readers idle. Cases that could end or hang the host run
in a child interpreter with a timeout (damaged_files.run_in_child)."""
import logging
import os
import pathlib
import signal
import time

import pytest

import _nimbal_testing as t
import nimbal.kernel as k
from damaged_files import BOX, run_in_child, write_damaged
from nimbal.managers.corvath import CoreCorvath
from nimbal.services.drulen import Drulen
from nimbal.services.ombrel import ProjectSerializer

VOLUME = BOX[0] * BOX[1] * BOX[2]


def volume_or_none(shape):
    return None if shape is None else k.volume(shape)


class Failures(CoreCorvath):
    def __init__(self):
        super().__init__()
        self.failed = []

    def _notify_operation_failed(self, operation, message):
        self.failed.append((operation, message))


# ---- a fork of the host ----

FORK_CHILD = """
import multiprocessing, sys
import _nimbal_testing as t
import damaged_files as d
import nimbal.kernel as k
from nimbal.services.drulen import Drulen
path = d.write_damaged(sys.argv[1], "clean", ".step", list)

def use_the_reader(_=None):
    box = Drulen.create_box(10, 10, 10)
    return [k.volume(Drulen.import_file(path)), round(k.volume(Drulen.apply_fillet(box, 1.0, [0])), 6)]

# The parent has read and rounded, so its reader processes exist.
before = use_the_reader()
idle = sorted(t.reader_idle_pids())
if sys.argv[2] == "fork":
    child = [d.in_forked_child(use_the_reader, timeout=30)[0]]  # None when stuck: the test fails
else:
    with multiprocessing.get_context("fork").Pool(2) as pool:
        child = pool.map_async(use_the_reader, range(4)).get(30)
d.emit(before=before, child=child, idle_kept=set(idle) <= set(t.reader_idle_pids()), after=use_the_reader())
"""


@pytest.mark.parametrize("how", ["fork", "pool"])
def test_a_fork_after_a_read_reads_as_a_fresh_process_and_leaves_the_parents_readers(tmp_path, how):
    status, lines, stderr = run_in_child(FORK_CHILD, str(tmp_path), how, timeout=90)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert r["before"] == [VOLUME, pytest.approx(1000 - 2.1460183660)]
    assert r["child"] and all(c == r["before"] for c in r["child"]), r
    assert r["idle_kept"] and r["after"] == r["before"]


# ---- the host exits while its threads are inside the core ----

EXIT_CHILD = """
import sys, threading, time
import damaged_files as d
from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models.quenby import BoxProperties
from nimbal.services.drulen import Drulen
path = d.write_damaged(sys.argv[1], "clean", ".step", list)

class Host(CoreCorvath):
    def _notify_shape_created(self, shape_id, ms):
        sum(range(1000))  # Python code running in a hook

def boxes(m):
    a = m.create_shape(ShapeType.BOX, BoxProperties(width=10, height=10, depth=10))
    b = m.create_shape(ShapeType.BOX, BoxProperties(width=5, height=15, depth=5))
    return [a.shape_id, b.shape_id]

work = {
    "import": lambda: Drulen.import_file(path),
    "fillet": lambda: Drulen.apply_fillet(Drulen.create_box(10, 10, 10), 1.0, []),
    "boolean": lambda: Drulen.fuse_shapes(Drulen.create_box(10, 10, 10), Drulen.create_sphere(6.0)),
    "missing file": lambda: Drulen.import_file(path + ".missing.step"),
}
# Operands with enough face pairs for the kernel's parallel mode (its own
# worker threads inside the call).
svc = Drulen()
rods = svc.create_array_compound(Drulen.create_cylinder(1.0, 12.0, (0, 0, 0), (0, 0, 1)), (4, 4, 1), (3.0, 3.0, 0.0))
bars = svc.create_array_compound(Drulen.create_cylinder(0.8, 20.0, (7.5, 0, -4.5), (1, 0, 0)), (1, 4, 3),
                                 (0.0, 3.0, 3.0))
work["parallel boolean"] = lambda: Drulen.fuse_shapes(rods, bars)
host = Host()
work["manager import"] = lambda: host.import_shape(path)
work["manager union"] = lambda: host.union_shapes(boxes(host))
job = work[sys.argv[2]]

def run():
    while True:
        job()

for _ in range(3):
    threading.Thread(target=run, daemon=True).start()
time.sleep(float(sys.argv[3]))
if sys.argv[4] != "end":
    sys.exit(int(sys.argv[4]))
"""


@pytest.mark.parametrize("job", ["import", "fillet", "boolean", "parallel boolean", "missing file", "manager import",
                                 "manager union"])
def test_the_interpreters_exit_ends_the_process_with_its_own_status_while_threads_are_inside(tmp_path, job):
    for delay, how, status in [(0.4, "7", 7), (0.9, "end", 0)]:
        got, _lines, stderr = run_in_child(EXIT_CHILD, str(tmp_path), job, str(delay), how, timeout=60)
        assert got == status, (delay, stderr[-2000:])
        assert "terminate called" not in stderr


# ---- file names as the host means them ----

def box_file(directory, size):
    directory.mkdir(exist_ok=True)
    path = directory / "part.step"
    assert Drulen.export_step(Drulen.create_box(size, size, size), str(path))
    return path


def test_a_relative_name_means_the_current_directory_at_the_call(tmp_path, monkeypatch):
    box_file(tmp_path / "old", 10)
    box_file(tmp_path / "new", 20)
    monkeypatch.chdir(tmp_path / "old")
    # The reader processes start here...
    assert volume_or_none(Drulen.import_file("part.step")) == pytest.approx(1000)
    monkeypatch.chdir(tmp_path / "new")
    # ...and are reused there.
    assert t.reader_idle_pids()
    assert volume_or_none(Drulen.import_file("part.step")) == pytest.approx(8000)
    assert volume_or_none(Drulen.import_file("./part.step")) == pytest.approx(8000)
    assert volume_or_none(Drulen.import_file("../old/part.step")) == pytest.approx(1000)
    assert k.volume(CoreCorvath().import_shape("part.step").shape) == pytest.approx(8000)


NOT_UTF8 = b"caf\xe9"


@pytest.fixture
def odd_named_file(tmp_path):
    """A STEP file whose name is not valid UTF-8, as os.listdir gives it."""
    path = box_file(tmp_path, 10)
    raw = os.fsencode(tmp_path) + b"/" + NOT_UTF8 + b".step"
    os.rename(path, raw)
    (listed,) = os.listdir(tmp_path)
    return str(tmp_path / listed), raw


FORMS = {
    "str from listdir": lambda s, b: s,
    "bytes": lambda s, b: b,
    "path": lambda s, b: pathlib.Path(s),
}


@pytest.mark.parametrize("form", FORMS)
def test_file_names_are_taken_as_the_hosts_file_functions_take_them(odd_named_file, tmp_path, form):
    name = FORMS[form](*odd_named_file)
    assert volume_or_none(Drulen.import_file(name)) == pytest.approx(1000)
    mgr = CoreCorvath()
    assert k.volume(mgr.import_shape(name).shape) == pytest.approx(1000)
    project = FORMS[form](str(tmp_path / "p\udce9.vrex"), os.fsencode(tmp_path) + b"/p\xe9.vrex")
    assert ProjectSerializer.save_project(project, mgr)
    loaded = CoreCorvath()
    assert ProjectSerializer.load_project(project, loaded)
    assert [k.volume(ms.shape) for ms in loaded._shapes.values()] == [pytest.approx(1000)]


@pytest.mark.parametrize("form", ["str from listdir", "bytes"])
def test_a_missing_file_whose_name_is_not_utf8_is_reported_with_that_name(odd_named_file, form, capture_logs):
    text, raw = odd_named_file
    name = FORMS[form](text + ".missing.step", raw + b".missing.step")
    mgr = Failures()
    assert mgr.import_shape(name) is None
    shown = text + ".missing.step"  # as os.fsdecode gives it
    assert mgr.failed == [("Import File", f"Could not import '{shown}'. The file may be missing, corrupt, or "
                                          "in an unsupported format.")]
    assert f"Error reading STEP file: {shown}" in capture_logs.messages


def test_a_name_that_is_not_a_path_is_a_type_error():
    for bad in (None, 3, ["part.step"]):
        with pytest.raises(TypeError, match="filename must be a str, bytes or os.PathLike"):
            Drulen.import_file(bad)


# ---- what is read: regular files that begin as their format ----

def iges_text(tmp_path):
    return pathlib.Path(write_damaged(str(tmp_path), "clean", ".igs", list)).read_bytes()


def step_text(tmp_path):
    return pathlib.Path(write_damaged(str(tmp_path), "clean", ".step", list)).read_bytes()


VARIANTS = {
    # name: (suffix, bytes from the clean STEP and IGES texts)
    "step with CRLF": (".step", lambda s, i: s.replace(b"\n", b"\r\n")),
    "step after blanks and a comment": (".step", lambda s, i: b"\n  /* by hand */\n" + s),
    "step keyword in lower case": (".stp", lambda s, i: s.replace(b"ISO-10303-21", b"iso-10303-21", 1)),
    "iges with CRLF": (".igs", lambda s, i: i.replace(b"\n", b"\r\n")),
    "iges after a blank line": (".igs", lambda s, i: b"\n" + i),
    "iges without a start section": (".igs", lambda s, i: b"\n".join(i.split(b"\n")[1:])),
    "iges named step": (".step", lambda s, i: i),
    "step named iges": (".igs", lambda s, i: s),
    "text": (".step", lambda s, i: b"hello\n"),
    "binary": (".step", lambda s, i: bytes(range(256)) * 64),
    "empty": (".iges", lambda s, i: b""),
}


@pytest.mark.parametrize("variant", VARIANTS)
def test_a_file_is_read_when_the_kernel_reads_it_and_refused_otherwise(tmp_path, variant, capture_logs):
    suffix, make = VARIANTS[variant]
    path = tmp_path / ("v" + suffix)
    path.write_bytes(make(step_text(tmp_path), iges_text(tmp_path)))
    unchecked = t.read_iges_unchecked if suffix in (".igs", ".iges") else t.read_step_unchecked
    kernel = volume_or_none(unchecked(str(path)))
    assert volume_or_none(Drulen.import_file(str(path))) == (None if kernel is None else pytest.approx(kernel))
    if kernel is None:
        kind = "IGES" if suffix in (".igs", ".iges") else "STEP"
        assert capture_logs.messages[-1] == f"Error reading {kind} file: {path}"


SPECIAL_CHILD = """
import os, sys, time
import damaged_files as d
from nimbal.services.drulen import Drulen
records = d.Records()
import logging
logging.getLogger("nimbal.services.drulen").addHandler(records)
start = time.monotonic()
shape = Drulen.import_file(sys.argv[1])
d.emit(none=shape is None, seconds=time.monotonic() - start, errors=records.messages)
"""


@pytest.mark.parametrize("kind", ["/dev/zero", "fifo", "directory"])
def test_a_name_that_is_not_a_regular_file_is_refused_before_it_is_read(tmp_path, kind):
    path = tmp_path / "part.step"
    if kind == "/dev/zero":
        path.symlink_to("/dev/zero")
    elif kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()
    status, lines, stderr = run_in_child(SPECIAL_CHILD, str(path), timeout=60)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert r["none"] and r["errors"] == [f"Error reading STEP file: {path}"]


LARGE_CHILD = """
import logging, pathlib, sys
import _nimbal_testing as t
import damaged_files as d
from nimbal.services.drulen import Drulen
records = d.Records()
logging.getLogger("nimbal.services.drulen").addHandler(records)
shape = Drulen.import_file(sys.argv[1])
(reader,) = t.reader_idle_pids()
status = dict(line.split(":", 1) for line in pathlib.Path(f"/proc/{reader}/status").read_text().splitlines())
d.emit(none=shape is None, errors=records.messages, peak_kb=int(status["VmHWM"].split()[0]))
"""


def test_a_large_file_that_is_not_the_format_costs_the_reader_nothing(tmp_path):
    path = tmp_path / "large.step"
    with open(path, "wb") as f:  # 1 GiB, sparse: no disk is used
        f.truncate(1 << 30)
    status, lines, stderr = run_in_child(LARGE_CHILD, str(path), timeout=120)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    assert r["none"] and r["errors"] == [f"Error reading STEP file: {path}"]
    assert r["peak_kb"] < 256 * 1024


# ---- a host that reaps its children ----

REAPING_CHILD = """
import os, signal, subprocess, sys, threading, time
import _nimbal_testing as t
import damaged_files as d
import nimbal.kernel as k
from nimbal.services.drulen import Drulen
path = d.write_damaged(sys.argv[1], "clean", ".step", list)
if sys.argv[2] == "SIGCHLD ignored":
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
first = k.volume(Drulen.import_file(path))
(reader,) = t.reader_idle_pids()
if sys.argv[2] == "waitpid(-1)":
    # The host's own reaper takes every child that ends.
    def reap():
        while True:
            try:
                os.waitpid(-1, 0)
            except ChildProcessError:
                time.sleep(0.01)
    threading.Thread(target=reap, daemon=True).start()
os.kill(reader, signal.SIGKILL)
while os.path.exists(f"/proc/{reader}"):  # reaped by the host
    time.sleep(0.01)
# Another process of the host's gets the reader's old number.
decoy = None
for _ in range(50):
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(reader - 1))
    p = subprocess.Popen(["sleep", "30"])
    if p.pid == reader:
        decoy = p
        break
    p.kill()
if decoy is None:
    d.emit(skipped=True)
    sys.exit(0)
second = k.volume(Drulen.import_file(path))
try:
    alive = open(f"/proc/{reader}/cmdline", "rb").read().startswith(b"sleep")
except OSError:
    alive = False
decoy.kill()
d.emit(skipped=False, first=first, second=second, decoy_alive=alive)
"""


@pytest.mark.skipif(not os.access("/proc/sys/kernel/ns_last_pid", os.W_OK),
                    reason="choosing the next process id needs the right to write ns_last_pid")
@pytest.mark.parametrize("host", ["SIGCHLD ignored", "waitpid(-1)"])
def test_a_reader_the_host_reaped_is_never_signalled_by_its_old_number(tmp_path, host):
    status, lines, stderr = run_in_child(REAPING_CHILD, str(tmp_path), host, timeout=90)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    if r["skipped"]:
        pytest.skip("another process took the reader's old number first")
    assert r["first"] == r["second"] == pytest.approx(VOLUME)
    assert r["decoy_alive"]


# ---- idle readers ----

def test_idle_readers_beyond_the_newest_are_closed_once_idle_a_while(tmp_path):
    import threading
    path = write_damaged(str(tmp_path), "clean", ".step", list)
    t.reader_set_idle_seconds(0.5)
    try:
        threads = [threading.Thread(target=t.reader_sleep, args=(0.3,)) for _ in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        idle = t.reader_idle_pids()
        assert len(idle) >= 4
        newest = idle[-1]
        def closed():  # ended and reaped
            return not any(os.path.exists(f"/proc/{pid}") for pid in idle[:-1])

        deadline = time.monotonic() + 20
        while (len(t.reader_idle_pids()) > 1 or not closed()) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert t.reader_idle_pids() == [newest]
        assert closed()
    finally:
        t.reader_set_idle_seconds(30.0)
    # The newest serves the next request of its kind (the sleeps are the
    # test build's reader's).
    assert t.reader_sleep(0) is None
    assert t.reader_idle_pids() == [newest]
    assert volume_or_none(Drulen.import_file(path)) == pytest.approx(VOLUME)
