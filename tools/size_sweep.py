"""Sizes and ratios across the model's size box, each case in a child
process with a timeout: primitives against a box and against each other
(union, subtraction, and a fillet of the result where cheap), and
extrusions of sketch rectangles and circles.

    source scripts/env.sh && $PYTHON tools/size_sweep.py [--raw] [--timeout S] [--jobs N] [--only TEXT]

By default every case goes through the geometry manager, which refuses a
size outside the box through `_notify_operation_failed`: a case is then
"refused" and no kernel call is made. `--raw` hands the same sizes to the
kernel service directly, which is how the box's bounds were measured. Each
row: the case, its outcome (ok, refused, failed, invalid, wrong, crash, timeout),
its time, and the volume of the result ("wrong" where a union's or a
subtraction's volume lies outside what its operands' volumes bound it to,
by more than a millionth of the larger operand, with how far). A crash or
a timeout is a fault of the box, and the run's exit status is 1 then; the
managers refuse an invalid result through their failure hook ("failed").
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# A primitive: (kind, sizes, placement). Sizes in the record's order.
PRIMITIVE_FIELDS = {
    "box": ("width", "height", "depth"),
    "sphere": ("radius",),
    "cylinder": ("radius", "height"),
    "cone": ("base_radius", "top_radius", "height"),
    "torus": ("major_radius", "minor_radius"),
}


HERE = os.path.dirname(os.path.abspath(__file__))


def size_box():
    """The bounds of src/nimbal/limits.hpp: min_length, max_length,
    max_coordinate and max_aspect."""
    with open(os.path.join(HERE, "..", "src", "nimbal", "limits.hpp")) as f:
        text = f.read()
    return {name: float(re.search(rf"constexpr double {name} = ([0-9.e+-]+);", text).group(1))
            for name in ("min_length", "max_length", "max_coordinate", "max_aspect")}


def primitive(kind, *sizes, at=(0.0, 0.0, 0.0)):
    return {"kind": kind, "sizes": list(sizes), "at": list(at)}


def unit_box(size=10.0, at=(0.0, 0.0, 0.0)):
    return primitive("box", size, size, size, at=at)


def cases(lo, hi, far, aspect=None):
    """The sweep's cases for a box whose lengths run from `lo` to `hi`, its
    places within `far` of the origin and its proportions within `aspect`."""
    mid = 10.0
    aspect = aspect or size_box()["max_aspect"]
    out = []

    def add(name, a, b, ops=("union", "subtract")):
        for op in ops:
            out.append({"name": f"{name} {op}", "a": a, "b": b, "op": op})

    # A cone's top and a torus's tube are smaller than the size that names
    # them, the smallest size at least: at `lo` a pointed cone, a horn torus.
    each = {
        "box": lambda s: primitive("box", s, s, s),
        "sphere": lambda s: primitive("sphere", s),
        "cylinder": lambda s: primitive("cylinder", s, s),
        "cone": lambda s: primitive("cone", s, s / 2 if s / 2 >= lo else 0.0, s),
        "torus": lambda s: primitive("torus", s, max(s / 4, lo)),
    }
    # Each primitive at the bounds and around them, against a box of
    # middling size, a box of its own size beside it, and at the far
    # corner of the box.
    # A point on each primitive's surface, where a box cuts through it.
    surface = {"box": 0.5, "sphere": 1.0, "cylinder": 1.0, "cone": 1.0, "torus": 1.25}
    for kind, make in each.items():
        for s in (lo, 10 * lo, mid, hi / 10, hi):
            add(f"{kind} {s:g} / box {mid:g}", make(s), unit_box(mid))
            add(f"{kind} {s:g} / box {mid:g} on its surface", make(s), unit_box(mid, at=(surface[kind] * s, 0, 0)))
            add(f"{kind} {s:g} / box {lo:g} on its surface", make(s),
                primitive("box", lo, lo, lo, at=(surface[kind] * s, 0, 0)))
            add(f"{kind} {s:g} / box {s:g} beside", make(s), primitive("box", s, s, s, at=(s / 2, s / 2, s / 2)))
        a = make(mid)
        edge = far - 2 * mid
        a["at"] = [edge, -edge, edge]
        add(f"{kind} {mid:g} at the far corner / box", a, unit_box(mid, at=(edge + 1, -edge + 1, edge + 1)))
    # Mixed ratios: the smallest against the largest, and each
    # primitive's own extreme ratio.
    add(f"box {lo:g} / sphere {hi:g}", primitive("box", lo, lo, lo), primitive("sphere", hi))
    add(f"sphere {hi:g} / box {lo:g} at its surface", primitive("sphere", hi),
        primitive("box", lo, lo, lo, at=(hi, 0, 0)))
    add(f"box {hi:g}x{lo:g}x{lo:g} / box {mid:g}", primitive("box", hi, lo, lo), unit_box(mid))
    add(f"cylinder r {lo:g} h {hi:g} / box {mid:g}", primitive("cylinder", lo, hi), unit_box(mid))
    add(f"cylinder r {hi:g} h {lo:g} / box {mid:g}", primitive("cylinder", hi, lo), unit_box(mid))
    add(f"cone {hi:g} {lo:g} h {hi:g} / box {mid:g}", primitive("cone", hi, lo, hi), unit_box(mid))
    add(f"cone {lo:g} 0 h {hi:g} / box {mid:g}", primitive("cone", lo, 0.0, hi), unit_box(mid))
    add(f"torus {hi:g} {lo:g} / box {mid:g} on its tube", primitive("torus", hi, lo),
        unit_box(mid, at=(hi, 0, 0)))
    add(f"torus 5 {lo:g} / box {mid:g}", primitive("torus", 5.0, lo), unit_box(mid))
    # Proportions at the box's aspect, small and large: a thin torus, a flat
    # cylinder and flat cones, a box cutting through them at their rim.
    for s in (lo * aspect, mid, hi):
        r = s / aspect
        add(f"torus {s:g} {r:g} at the box's aspect / box {min(2 * s, hi):g}", primitive("torus", s, r),
            unit_box(min(2 * s, hi)))
        add(f"torus {s:g} {r:g} at the box's aspect / box {4 * r:g} on its tube", primitive("torus", s, r),
            primitive("box", 4 * r, 4 * r, 4 * r, at=(s, 0, 0)))
        add(f"cylinder r {s:g} h {r:g} at the box's aspect / box {r:g} at its rim", primitive("cylinder", s, r),
            primitive("box", r, r, r, at=(s, 0, r / 2)))
        add(f"cone {s:g} 0 h {r:g} at the box's aspect / box {s / 2:g} at its rim", primitive("cone", s, 0.0, r),
            primitive("box", s / 2, s / 2, s / 2, at=(s, 0, 0)))
        add(f"cone {s:g} {s / 2:g} h {r:g} at the box's aspect / box {r:g} at its rim",
            primitive("cone", s, s / 2, r), primitive("box", r, r, r, at=(s, 0, r / 2)))
    add(f"torus {mid:g} {mid:g} (horn) / box {mid:g}", primitive("torus", mid, mid), unit_box(mid))
    add(f"torus {hi:g} {hi:g} / box {mid:g}", primitive("torus", hi, hi), unit_box(mid))
    # Primitives against each other at the bounds.
    kinds = list(each)
    for i, p in enumerate(kinds):
        for q in kinds[i + 1:]:
            add(f"{p} {mid:g} / {q} {mid / 2:g}", each[p](mid), each[q](mid / 2))
            add(f"{p} {hi:g} / {q} {lo:g}", each[p](hi), each[q](lo))
            add(f"{p} {lo:g} / {q} {lo:g}", each[p](lo), each[q](lo))
    # Fillets of a box at the bounds, and of a union.
    for s, r in ((lo, lo / 4), (hi, hi / 4), (mid, lo), (hi, lo)):
        out.append({"name": f"fillet box {s:g} r {r:g}", "a": primitive("box", s, s, s), "b": None,
                    "op": "fillet", "radius": r})
    # Extrusions of sketch shapes: the face's size and the depth at the bounds.
    for kind, s, depth in (("rectangle", lo, lo), ("rectangle", hi, hi), ("rectangle", hi, lo), ("rectangle", lo, hi),
                           ("circle", lo, hi), ("circle", hi, lo)):
        out.append({"name": f"extrude {kind} {s:g} depth {depth:g}", "a": {"kind": kind, "sizes": [s] * (
            2 if kind == "rectangle" else 1), "at": [0, 0, 0]}, "b": None, "op": "extrude", "depth": depth})
    return out


CHILD = r"""
import json, math, sys, time
from nimbal import kernel as k
from nimbal.enums import ShapeType
from nimbal.managers.corvath import CoreCorvath
from nimbal.models import quenby as q
from nimbal.services.drulen import Drulen

case = json.loads(sys.argv[1]); raw = sys.argv[2] == "raw"
FIELDS = %(fields)r
RECORDS = {"box": q.BoxProperties, "sphere": q.SphereProperties, "cylinder": q.CylinderProperties,
           "cone": q.ConeProperties, "torus": q.TorusProperties, "rectangle": q.RectangleProperties,
           "circle": q.CircleProperties}
FIELDS.update({"rectangle": ("width", "height"), "circle": ("radius",)})
failures = []

class Host(CoreCorvath):
    def _notify_operation_failed(self, operation, message):
        failures.append(message)

def made(mgr, p):
    if p is None:
        return None
    if raw:
        D = Drulen
        at = tuple(p["at"])
        if p["kind"] == "box": return D.create_box(*p["sizes"], at)
        if p["kind"] == "sphere": return D.create_sphere(*p["sizes"], at)
        if p["kind"] == "cylinder": return D.create_cylinder(*p["sizes"], at)
        if p["kind"] == "cone": return D.create_cone(*p["sizes"], at)
        if p["kind"] == "torus": return D.create_torus(*p["sizes"], at)
        if p["kind"] == "rectangle": return D.create_rectangle(*p["sizes"])
        return D.create_circle(*p["sizes"])
    record = RECORDS[p["kind"]](**dict(zip(FIELDS[p["kind"]], p["sizes"])),
                                translation=q.Translation(*p["at"]))
    ms = mgr.create_shape(ShapeType(p["kind"]), record)
    return ms

def done(outcome, shape=None, **more):
    row = {"outcome": outcome, "seconds": round(time.perf_counter() - start, 4)}
    if shape is not None:
        row["volume"] = k.volume(shape)
        row["valid"] = k.is_valid(shape)
    row.update(more)
    print(json.dumps(row), flush=True)
    sys.exit(0)

start = time.perf_counter()
mgr = None if raw else Host()
try:
    a = made(mgr, case["a"])
    b = made(mgr, case["b"])
except Exception as e:  # a builder's error (raw)
    done("refused", error=str(e))
if a is None or (case["b"] is not None and b is None):
    done("refused", message=failures[-1] if failures else "")
op = case["op"]
if raw:
    if op == "union": r = Drulen.fuse_shapes(a, b)
    elif op == "subtract": r = Drulen.cut_shapes(a, b)
    elif op == "fillet": r = Drulen().apply_fillet(a, case["radius"], [0])
    else: r = Drulen.extrude_shape(a, case["depth"])
else:
    if op in ("union", "subtract"):
        rid = (mgr.union_shapes if op == "union" else mgr.subtract_shapes)([a.shape_id, b.shape_id])
    elif op == "fillet":
        rid = mgr.fillet_shape(a.shape_id, q.FilletProperties(fillet_radius=case["radius"], edge_indices=[0]))
    else:
        rid = mgr.extrude_shape(a.shape_id, q.ExtrudeProperties(depth=case["depth"]))
    if rid is None:
        done("failed" if not failures or "size" not in failures[-1] else "refused", message=failures[-1] if failures else "")
    r = mgr.get_shape(rid).shape
if r is None or r.IsNull():
    done("failed")
if not k.is_valid(r):
    done("invalid", r)
# A boolean's volume lies between what its operands bound it to.
if op in ("union", "subtract"):
    sa, sb = (a, b) if raw else (a.shape, b.shape)
    va, vb, v = k.volume(sa), k.volume(sb), k.volume(r)
    lo, hi = (max(va, vb), va + vb) if op == "union" else (va - vb, va)
    slack = 1e-6 * max(va, vb)
    if not lo - slack <= v <= hi + slack:
        done("wrong", r, expected=[lo, hi], off=max(lo - v, v - hi) / max(va, vb))
done("ok", r)
"""


def run_case(case, raw=False, timeout=60.0, python=sys.executable):
    """One case in a fresh interpreter: its row (outcome, seconds, volume)."""
    code = CHILD % {"fields": PRIMITIVE_FIELDS}
    start = time.perf_counter()
    try:
        proc = subprocess.run([python, "-c", code, json.dumps(case), "raw" if raw else "manager"],
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"outcome": "timeout", "seconds": round(time.perf_counter() - start, 2)}
    lines = [line for line in proc.stdout.splitlines() if line.startswith("{")]
    if proc.returncode != 0 or not lines:
        return {"outcome": "crash", "status": proc.returncode, "seconds": round(time.perf_counter() - start, 2),
                "stderr": proc.stderr[-400:]}
    return json.loads(lines[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--raw", action="store_true", help="call the kernel service directly, bypassing the box")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--lo", type=float, default=None, help="smallest length of the sweep (default: the box's)")
    ap.add_argument("--hi", type=float, default=None, help="largest length of the sweep (default: the box's)")
    ap.add_argument("--far", type=float, default=None, help="farthest place of the sweep (default: the box's)")
    ap.add_argument("--aspect", type=float, default=None, help="proportion of the sweep (default: the box's)")
    ap.add_argument("--only", default="", help="run only cases whose name holds this text")
    ap.add_argument("--json", help="also write the rows to this file")
    args = ap.parse_args()
    box = size_box()
    lo = args.lo if args.lo is not None else box["min_length"]
    hi = args.hi if args.hi is not None else box["max_length"]
    far = args.far if args.far is not None else box["max_coordinate"]
    todo = [c for c in cases(lo, hi, far, args.aspect) if args.only in c["name"]]
    bad = 0
    rows = []
    with ThreadPoolExecutor(args.jobs) as pool:
        for case, row in zip(todo, pool.map(lambda c: run_case(c, args.raw, args.timeout), todo)):
            rows.append({"name": case["name"], **row})
            extra = f" volume {row['volume']:.6g}" if "volume" in row else ""
            if "off" in row:
                extra += f" (off by {row['off']:.2g} of the larger operand)"
            msg = f" ({row.get('message') or row.get('error')})" if row["outcome"] == "refused" else ""
            print(f"{row['outcome']:8} {row['seconds']:8.3f}s  {case['name']}{extra}{msg}", flush=True)
            if row["outcome"] in ("crash", "timeout") or (args.raw and row["outcome"] == "invalid"):
                bad += 1
    counts = {}
    for r in rows:
        counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
    times = sorted(r["seconds"] for r in rows if r["outcome"] not in ("timeout", "crash"))
    print(f"{len(rows)} cases (lengths {lo:g} .. {hi:g}, places within {far:g}): {counts}; slowest finished case "
          f"{times[-1] if times else 0:.3f}s")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
