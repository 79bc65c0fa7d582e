"""X errors of the view's display connection are the view's own errors: once
the host's toolkit destroyed the window the view draws into, or the X server
went away, each call that draws fails as the view's calls fail (logged with
the reason, None) and the process lives on to exit normally, its viewer
objects released at exit on the dead window or connection. Each case runs
in a child: Xlib's default handlers end the process on either, and the
software renderer writes past its buffers when it draws into a window that
is gone."""
import shutil

import pytest

from lumbra_fixtures import run_in_child

# The calls a host makes on a view, each made once before the fault (they
# must log nothing) and once after it.
CALLS = """
import json, logging
import _nimbal_testing as t
import nimbal.kernel as k
from nimbal.enums import ViewDirection
from nimbal.services.lumbra import Lumbra

records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append([record.levelname, record.getMessage()])
logging.getLogger("nimbal.services.lumbra").addHandler(Keep())
logging.getLogger("nimbal.services.pikalo").addHandler(Keep())

def calls(lumbra, n):
    return {
        "redraw": lumbra.redraw(),
        "fit_all": lumbra.fit_all(),
        "must_be_resized": lumbra.must_be_resized(),
        "display_shape": lumbra.display_shape(t.make_box(2.0, 2.0, 2.0), "box_%d" % n, (0.0, 1.0, 0.0)),
        "display_plane": lumbra.display_plane("plane_%d" % n, (0.0, 0.0, 0.0), (0.0, 0.0, 1.0)),
        "set_projection": lumbra.set_projection(ViewDirection.TOP),
        "rotate": lumbra.rotate(5, 5),
        "zoom": lumbra.zoom(1.5),
        "set_background_color": lumbra.set_background_color((0.2, 0.2, 0.2)),
        "erase_all": lumbra.erase_all(),
    }

def view_on(disp, window):
    viewer = k.V3d_Viewer(k.OpenGl_GraphicDriver(disp))
    viewer.SetDefaultLights()
    viewer.SetLightOn()
    view = viewer.CreateView()
    view.SetWindow(window)
    lumbra = Lumbra(view, viewer, k.AIS_InteractiveContext(viewer))
    lumbra.setup_initial_view()
    lumbra.display_shape(t.make_box(10.0, 10.0, 10.0), "box", (1.0, 0.0, 0.0))
    return lumbra
"""

CLOSED_WINDOW = CALLS + """
import tkinter
root = tkinter.Tk()
frame = tkinter.Frame(root, width=200, height=150)
frame.pack()
root.update()
disp = k.Aspect_DisplayConnection()
lumbra = view_on(disp, k.Xw_Window(disp, frame.winfo_id()))
from nimbal.enums import SelectionMode
from nimbal.services.pikalo import Pikalo
pikalo = Pikalo(lumbra._context)
pikalo.set_mode(SelectionMode.VOLUME)
def picks():  # the selection service draws in the view too
    return {"move_to": pikalo.move_to(100, 75, lumbra._view), "select": pikalo.select(100, 75, lumbra._view),
            "clear": pikalo.clear()}
before = dict(calls(lumbra, 1), **picks())
logged_before = list(records)
root.after_idle(lumbra.redraw)  # a redraw the toolkit runs once the window is gone
frame.destroy()
root.update()
idle = list(records)
after = dict(calls(lumbra, 2), **picks())
root.destroy()
print(json.dumps({"before": before, "logged_before": logged_before, "idle": idle,
                  "after": after, "logged_after": records[len(idle):]}))
"""

GONE_SERVER = CALLS + """
import os, subprocess
r, w = os.pipe()
server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                          pass_fds=(w,), stderr=subprocess.DEVNULL)
os.close(w)
name = ":" + os.read(r, 64).decode().strip()
disp = k.Aspect_DisplayConnection(name)
window = k.Xw_Window(disp, "nimbal test", 0, 0, 160, 120)
window.SetVirtual(True)
lumbra = view_on(disp, window)
before = calls(lumbra, 1)
logged_before = list(records)
server.kill()
server.wait()
after = calls(lumbra, 2)
print(json.dumps({"before": before, "logged_before": logged_before, "idle": [],
                  "after": after, "logged_after": records[len(logged_before):]}))
"""


def check(seen, reason):
    assert seen["logged_before"] == []
    assert seen["before"]["display_shape"] == "box_1"
    assert all(v is None for k, v in seen["before"].items() if k != "display_shape")
    # After the fault every call answers None, and each that drew logged why.
    assert all(v is None for v in seen["after"].values())
    logged = seen["idle"] + seen["logged_after"]
    assert logged and all(level == "ERROR" and reason in message for level, message in logged), logged
    heads = {message.split(":")[0] for _, message in seen["logged_after"]}
    assert {"Error in redraw", "Error displaying shape", "Error rotating"} <= heads


def test_a_window_the_toolkit_destroyed_fails_the_calls_that_draw_into_it():
    pytest.importorskip("tkinter")
    seen = run_in_child(CLOSED_WINDOW)
    assert [m.split(":")[0] for _, m in seen["idle"]] == ["Error in redraw"]
    check(seen, "the view's window is gone")
    heads = [message.split(":")[0] for _, message in seen["logged_after"]]
    assert heads[-3:] == ["Error in move_to", "Error handling selection", "Error clearing selection"], heads


def test_a_display_connection_whose_server_is_gone_fails_every_call_that_draws():
    if not shutil.which("Xvfb"):
        pytest.skip("no Xvfb to start a server of the test's own")
    seen = run_in_child(GONE_SERVER)
    check(seen, "the view's display connection is gone")
    assert len(seen["logged_after"]) >= 8


# An X error the server reports while a call draws (the window destroyed
# between the call's check and its drawing): the call that drew fails.
REFUSED_REQUEST = CALLS + """
class Host(Lumbra):
    def _configure_shape_edges(self, ais_shape, enable):
        t.queue_x_error(disp)
        super()._configure_shape_edges(ais_shape, enable)

from nimbal.enums import DisplayMode
disp = k.Aspect_DisplayConnection()
window = k.Xw_Window(disp, "nimbal test", 0, 0, 160, 120)
window.SetVirtual(True)
viewer = k.V3d_Viewer(k.OpenGl_GraphicDriver(disp))
view = viewer.CreateView()
view.SetWindow(window)
context = k.AIS_InteractiveContext(viewer)
lumbra = Host(view, viewer, context)
lumbra.setup_initial_view()
lumbra.set_display_mode(DisplayMode.BOTH)
refused = list(records)
shown = lumbra.display_shape(t.make_box(1.0, 1.0, 1.0), "box", (1.0, 0.0, 0.0))
displayed = len(context.DisplayedObjects())
records_now = list(records)
again = lumbra.redraw()
print(json.dumps({"refused": refused, "shown": shown, "displayed": displayed, "records": records_now,
                  "later": records[len(records_now):]}))
"""


def test_an_x_error_met_while_a_call_draws_fails_that_call():
    seen = run_in_child(REFUSED_REQUEST)
    reason = "X error on the view's display connection: BadWindow (invalid Window parameter) in X_MapWindow"
    # set_display_mode restyles no shape yet: nothing queued, nothing logged.
    assert seen["refused"] == []
    assert seen["shown"] is None and seen["displayed"] == 1  # drawn, then refused by the server
    assert seen["records"] == [["ERROR", "Error displaying shape: Standard_ProgramError: " + reason]]
    assert seen["later"] == []  # reported once, by the call that met it
