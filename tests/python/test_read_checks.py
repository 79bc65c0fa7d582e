"""What a reader gives is looked at before the host sees it, the overflow
scan reads every line, and the kernel's checker is never run on NaN. Files
are the exchange's own exports, edited; each risky case runs in a child
interpreter (damaged_files.run_in_child) with a timeout, so a crash or a
spinning reader fails the case instead of ending or freezing the session."""
import pathlib
import re

import pytest

from damaged_files import run_in_child


def _first_point_at(value):
    """The first coordinate of the first point written `value`."""
    def damage(lines):
        out, done = [], False
        for line in lines:
            if not done and "CARTESIAN_POINT('',(" in line:
                line = re.sub(r"CARTESIAN_POINT\('',\([^,]*", f"CARTESIAN_POINT('',({value}", line, count=1)
                done = True
            out.append(line)
        return out
    return damage


def _directory_line_repeated(index):
    def damage(lines):
        d = [i for i, line in enumerate(lines) if len(line) == 80 and line[72] == "D"]
        at = d[index]
        return lines[:at + 1] + [lines[at]] + lines[at + 1:]
    return damage


def _in_first(prefix, old, new):
    """`old` replaced by `new` in the first line starting with `prefix`,
    the rest of the line moved along (the line grows or shrinks)."""
    def damage(lines):
        out, done = [], False
        for line in lines:
            if not done and line.startswith(prefix) and old in line[:64]:
                line = line.replace(old, new, 1)
                done = True
            out.append(line)
        assert done
        return out
    return damage


def _retyped_in_directory(old_type, new_text):
    return lambda lines: [re.sub(rf"^ *{old_type}(?= )", new_text.rjust(8), line)
                          if len(line) == 80 and line[72] == "D" else line for line in lines]


def _campaign_file(name):
    """A file the campaign found, kept whole: its damage is several edits
    together, of the exchange's own export."""
    path = pathlib.Path(__file__).resolve().parents[1] / "data" / name
    return lambda lines: path.read_text().splitlines()


NOT_FINITE = "the shape read has a coordinate that is not finite: "
EMPTY = "the shape read has no face or edge: "
OVERFLOW = "the file holds a number beyond the range of a double: "
UNBOUNDED = "the shape read is unbounded (a face or edge without bounds): "
POINT_FACE = "the shape read has a face without extent (its edges are points): "

# (case, suffix, damage, seed shape, the error's text after "Error importing
# STEP/IGES file: "). Each of these came back as a shape with no message
# before: a shell or compound holding nothing. All but the first were found
# by tools/fuzz/mutate_exchange.py.
READ_CHECKS = [
    ("iges directory line repeated", ".igs", _directory_line_repeated(4), "sphere", EMPTY + "<TopoDS_Shell>"),
    ("step shell of face #-1.", ".step",
     lambda lines: [re.sub(r"CLOSED_SHELL\('',\(#\d+\)\)", "CLOSED_SHELL('',(#-1.))", line) for line in lines],
     "sphere", EMPTY + "<TopoDS_Shell>"),
    ("step circle's plane misspelt", ".step", lambda lines: [line.replace("= PLANE(", "=fPLANE(") for line in lines],
     "circle", EMPTY + "<TopoDS_Shell>"),
    ("iges torus entity typed 0.", ".igs", _retyped_in_directory(198, "0."), "torus", EMPTY + "<TopoDS_Compound>"),
    # Directory lines swapped and a line's end point cut: one face whose
    # edge is a point, no extent to show (the host's box of it was None).
    ("iges cylinder face without extent", ".igs", _campaign_file("iges_face_without_extent.igs"), "cylinder",
     "the shape read has no extent: <TopoDS_Face>"),
    # Shapes no project file can hold (the STEP writer leaves their faces
    # out), which a save then refused for good: one byte of a pointer
    # column changed in the exchange's own export of a rectangle (an
    # untrimmed plane) and of a torus (a face whose edges are points), and
    # one curve pointer of a box's face changed (one face of six unbounded).
    ("iges rectangle's plane untrimmed", ".igs", _campaign_file("iges_untrimmed_plane.igs"), "box",
     UNBOUNDED + "<TopoDS_Face>"),
    ("iges box with one unbounded face", ".igs", _campaign_file("iges_box_with_unbounded_face.igs"), "box",
     UNBOUNDED + "<TopoDS_Compound>"),
    ("iges torus face of point edges", ".igs", _campaign_file("iges_face_of_points.igs"), "box",
     POINT_FACE + "<TopoDS_Face>"),
]


def test_read_checks_table_names_are_unique():
    assert len({c[0] for c in READ_CHECKS}) == len(READ_CHECKS)


@pytest.fixture(scope="module")
def checked(tmp_path_factory):
    code = ("import sys, damaged_files as d, test_read_checks as t\n"
            "d.import_cases(sys.argv[1], [c[:4] for c in t.READ_CHECKS])")
    status, lines, stderr = run_in_child(code, str(tmp_path_factory.mktemp("checked")))
    started = [line["start"] for line in lines if "start" in line]
    return status, started, {line["case"]: line for line in lines if "case" in line}, stderr


@pytest.mark.parametrize("case", [c[0] for c in READ_CHECKS])
def test_a_shape_the_reader_gets_wrong_fails_the_import_on_every_path(checked, case):
    status, started, results, stderr = checked
    if case not in results:
        pytest.fail(f"the importing interpreter ended with status {status} while on {started[-1:]}: {stderr[-2000:]}")
    (_, suffix, _, _, text) = next(c for c in READ_CHECKS if c[0] == case)
    file_type = "STEP" if suffix == ".step" else "IGES"
    r = results[case]
    assert r["direct"] is None
    assert r["errors"] == [f"Error importing {file_type} file: {text}"]
    assert r["manager"]["shapes"] == []
    ((operation, message),) = r["manager"]["failed"]
    assert operation == "Import File" and message.startswith("Could not import '")
    if r["project"] is not None:
        # The project's STEP entries are checked the same way: the entry is
        # left out and reported, the rest loads.
        assert r["project"] == {"ok": True, "names": ["After"], "failed": ["Import File"]}


KEPT_CHILD = r"""
import re, sys, damaged_files as d
# A cylinder whose surface has radius 0 under its circles of radius 3:
# finite and whole, but not valid by the kernel's checker.
def flat(lines):
    return [re.sub(r"(CYLINDRICAL_SURFACE\('',#\d+,)3\.\)", r"\g<1>0.)", l) for l in lines]
def first_flat(lines):
    at = next(i for i, l in enumerate(lines) if "CYLINDRICAL_SURFACE(" in l)
    return lines[:at] + flat(lines[at:at + 1]) + lines[at + 1:]
# The parts of a compound are checked one by one, the faces of a shape of
# 16 faces or more side by side: one bad part or face is enough.
d.import_cases(sys.argv[1], [("cylinder surface of radius 0", ".step", flat, "cylinder"),
                             ("one of three cylinders of radius 0", ".step", first_flat, "cylinders"),
                             ("one of six cylinders of radius 0", ".step", first_flat, "six cylinders")])
"""


def test_a_finite_shape_the_checker_calls_invalid_is_imported_with_a_warning(tmp_path):
    status, lines, stderr = run_in_child(KEPT_CHILD, str(tmp_path))
    assert status == 0, stderr[-2000:]
    results = [line for line in lines if "case" in line]
    assert len(results) == 3
    for r in results:
        assert r["direct"] is not None and r["direct"]["valid"] is False, r["case"]
        assert r["errors"] == []
        (warning,) = r["warnings"]
        assert re.fullmatch(r"The shape read from STEP file .*\.step is not valid by the kernel's checker", warning)
        assert [s["valid"] for s in r["manager"]["shapes"]] == [False] and r["manager"]["failed"] == []
        assert r["project"] == {"ok": True, "names": ["Imported", "After"], "failed": []}


def _curve_pole_at(value):
    """The first number of the middle data line of the first B-spline curve
    (IGES entity 126), a pole's coordinate, written `value`."""
    def damage(lines):
        data = [i for i, line in enumerate(lines) if len(line) == 80 and line[72] == "P"]
        first = next(i for i in data if lines[i].startswith("126,"))
        own = [i for i in data if lines[i][64:72] == lines[first][64:72]]
        at = own[len(own) // 2]
        text = re.sub(r"^-?[\d.]+(E[-+]?\d+)?", value, lines[at][:64]).rstrip()
        return lines[:at] + [text.ljust(64) + lines[at][64:]] + lines[at + 1:]
    return damage


UNMEASURABLE_CHILD = r"""
import os, sys, damaged_files as d, test_read_checks as t
from nimbal.services.drulen import Drulen
d.import_cases(sys.argv[1], [("pole at 2^31", ".igs", t._curve_pole_at("2147483648."), "union", True)])
d.emit(next_import=d.measure(Drulen.import_file(os.path.join(sys.argv[1], "clean-import.step"))))
"""


def test_a_shape_whose_box_the_kernel_never_finishes_fails_the_import(tmp_path):
    # Found by tools/fuzz/mutate_exchange.py: a sphere's trimmed face whose
    # curve has a pole at 2^31 imports, then the host's bounding box spins
    # for ever (BRepBndLib::AddOptimal, in the face classifier). The reader
    # measures it first, under a time limit, and ends in its place.
    status, lines, stderr = run_in_child(UNMEASURABLE_CHILD, str(tmp_path))
    assert status == 0, stderr[-2000:]
    (r,) = [line for line in lines if "case" in line]
    assert r["direct"] is None
    assert r["errors"] == ["Error importing IGES file: a kernel call on what was read did not finish within its "
                           "time limit"]
    assert r["manager"]["shapes"] == []
    ((operation, message),) = r["manager"]["failed"]
    assert operation == "Import File" and message.startswith("Could not import '")
    # The reader ended is started again for the next import.
    (after,) = [line["next_import"] for line in lines if "next_import" in line]
    assert after["valid"] and after["volume"] == pytest.approx(6000.0)


NAN_WRITTEN = "the file holds a number that is not finite: "


def _quote_lost_then_first_point_at(value):
    """A header string's opening quote lost, then the first point damaged."""
    def damage(lines):
        lines = [line.replace("(('", "((", 1) if line.startswith("FILE_DESCRIPTION((") else line for line in lines]
        return _first_point_at(value)(lines)
    return damage


# (case, suffix, damage, seed, the error's text). Each spun the reader or
# gave a shape with NaN or junk coordinates and no message before; the scan
# refuses them before any reading. The last two were found by
# tools/fuzz/mutate_exchange.py (and spun).
OVERFLOWS = [
    ("iges 11.E308 pushing a line to 83 columns", ".igs", _in_first("110,", "-15.", "11.E308"), "box",
     OVERFLOW + "11.E308"),
    ("iges 1.E+400 pushing a line to 85 columns", ".igs", _in_first("116,", "0.,0;", "1.E+400,0;"), "torus",
     OVERFLOW + "1.E+400"),
    ("step point after 400 nines", ".step",
     lambda lines: [line.replace("15.", "9" * 400 + "5.") if "CARTESIAN_POINT" in line else line for line in lines],
     "box", OVERFLOW + "9" * 40 + "..."),
    ("step point written NAN", ".step", _first_point_at("NAN"), "box", NAN_WRITTEN + "NAN"),
    ("step 2D direction written INF", ".step",
     lambda lines: [line.replace("DIRECTION('',(1.,0.));", "DIRECTION('',(INF,0.));", 1) for line in lines], "torus",
     NAN_WRITTEN + "INF"),
    # Found by the campaign: a quote lost to damage early in the file must
    # not hide what follows inside one long "string".
    ("step 1.E+400 after a string left open", ".step", _quote_lost_then_first_point_at("1.E+400"), "box",
     OVERFLOW + "1.E+400"),
]

OVERFLOW_CHILD = r"""
import logging, sys, damaged_files as d, test_read_checks as t
from nimbal.services.drulen import Drulen
records = d.Records()
logging.getLogger("nimbal.services.drulen").addHandler(records)
(case,) = [c for c in t.OVERFLOWS if c[0] == sys.argv[2]]
path = d.write_damaged(sys.argv[1], case[0], case[1], case[2], case[3])
d.emit(lengths=sorted({len(l) for l in open(path).read().splitlines()}), shape=d.measure(Drulen.import_file(path)),
       errors=records.messages)
"""


@pytest.mark.parametrize("case", [c[0] for c in OVERFLOWS])
def test_a_real_beyond_a_double_or_not_finite_anywhere_in_a_line_is_refused(tmp_path, case):
    (_, suffix, _, _, text) = next(c for c in OVERFLOWS if c[0] == case)
    # The timeout only keeps a regression from freezing the session.
    status, lines, stderr = run_in_child(OVERFLOW_CHILD, str(tmp_path), case, timeout=300)
    assert status == 0, stderr[-2000:]
    (r,) = lines
    file_type = "STEP" if suffix == ".step" else "IGES"
    assert r["shape"] is None
    assert r["errors"] == [f"Error importing {file_type} file: {text}"]
    if suffix == ".igs":
        assert max(r["lengths"]) > 80


SCAN_KEEPS_CHILD = r"""
import logging, sys, damaged_files as d, test_read_checks as t
from nimbal.services.drulen import Drulen
records = d.Records()
logging.getLogger("nimbal.services.drulen").addHandler(records)
cases = {
    # A parameter line one column long: read in full, and only its numbers
    # (and its sequence field, which is not) could be refused.
    "parameter line of 81 columns": t._in_first("116,", "0;", " 0;"),
    # Lines with their trailing blanks cut.
    "lines without trailing blanks": lambda lines: [l.rstrip() for l in lines],
}
for name, damage in cases.items():
    path = d.write_damaged(sys.argv[1], name, ".igs", damage)
    records.messages.clear()
    d.emit(case=name, lengths=sorted({len(l) for l in open(path).read().splitlines()})[-1:],
           shape=d.measure(Drulen.import_file(path)), errors=records.messages)
"""


def test_the_scan_does_not_refuse_lines_out_of_their_columns_that_hold_no_overflow(tmp_path):
    status, lines, stderr = run_in_child(SCAN_KEEPS_CHILD, str(tmp_path), timeout=300)
    assert status == 0, stderr[-2000:]
    by_case = {r["case"]: r for r in lines}
    assert by_case["parameter line of 81 columns"]["lengths"] == [81]
    for r in by_case.values():
        assert r["errors"] == [] and r["shape"] is not None and r["shape"]["volume"] == pytest.approx(6000.0)


IS_VALID_CHILD = r"""
import faulthandler, sys
faulthandler.enable()
import _nimbal_testing as t, damaged_files as d, test_read_checks as r
import nimbal.kernel as k
path = d.write_damaged(sys.argv[1], "nan point", ".step", r._first_point_at("NAN"))
read = t.read_step_unchecked(path)
box = k.bounding_box(read)
d.emit(case="read", nan_box=box is not None and any(v != v for v in box))
d.emit(case="read", valid=k.is_valid(read))
for name, shape in t.non_finite_shapes().items():
    d.emit(case=name, valid=k.is_valid(shape))
"""


def test_is_valid_answers_false_on_non_finite_geometry_and_the_process_lives(tmp_path):
    status, lines, stderr = run_in_child(IS_VALID_CHILD, str(tmp_path), timeout=300)
    # The shape as the reader gives it has a NaN box: the fixture holds NaN.
    assert lines[:1] == [{"case": "read", "nan_box": True}]
    assert status == 0, stderr[-2000:]
    assert lines[1:] == [{"case": "read", "valid": False}, {"case": "vertex", "valid": False},
                         {"case": "placed box", "valid": False}, {"case": "face on a NaN plane", "valid": False},
                         {"case": "vertex at 1e308 of tolerance 1e308", "valid": False}]


CHECK_CHILD = r"""
import _nimbal_testing as t, damaged_files as d
from nimbal.services.drulen import Drulen
for name, shape in t.non_finite_shapes().items():
    d.emit(case=name, refusal=t.read_shape_refusal(shape))
d.emit(case="box", refusal=t.read_shape_refusal(Drulen.create_box(1.0, 2.0, 3.0)))
"""


def test_the_read_check_refuses_non_finite_geometry_wherever_it_sits():
    # Where the file's text gave no NaN (a NaN computed by the transfer);
    # run in a child: the fixtures are NaN shapes.
    status, lines, stderr = run_in_child(CHECK_CHILD, timeout=300)
    assert status == 0, stderr[-2000:]
    assert {r["case"]: r["refusal"] for r in lines} == {
        "vertex": NOT_FINITE + "vertex 1 at (nan, 0, 0)",
        "placed box": NOT_FINITE + "vertex 1 at (0, nan, 3)",
        "face on a NaN plane": NOT_FINITE + "face 1 has a non-finite surface",
        "vertex at 1e308 of tolerance 1e308": NOT_FINITE + "the bounding box is not finite",
        "box": None,
    }


RESULT_CHILD = r"""
import _nimbal_testing as t, damaged_files as d
import nimbal.kernel as k
from nimbal.services.drulen import Drulen
base = Drulen.create_box(1.0, 2.0, 3.0)
faces = k.sub_shapes(base, k.TopAbs_ShapeEnum.TopAbs_FACE)
nan = t.non_finite_shapes()
cases = {
    "a finite new face": k.sub_shapes(Drulen.create_box(4.0, 5.0, 6.0), k.TopAbs_ShapeEnum.TopAbs_FACE)[:1],
    "a new face on a NaN plane": k.sub_shapes(nan["face on a NaN plane"], k.TopAbs_ShapeEnum.TopAbs_FACE)[:1],
    "a free edge through NaN": k.sub_shapes(nan["placed box"], k.TopAbs_ShapeEnum.TopAbs_EDGE)[:1],
    "a lone vertex at NaN": [nan["vertex"]],
}
for name, added in cases.items():
    d.emit(case=name, valid=t.valid_since(t.compound_of(faces + added), [base]))
d.emit(case="the input placed by NaN", valid=t.valid_since(t.located(base, [float("nan"), 0.0, 0.0], 0.0), [base]))
"""


def test_a_result_is_checked_for_non_finite_geometry_wherever_it_changed():
    # The faces a result keeps from a valid input are not walked again; what
    # is new, faces and what no face holds, is. In a child: NaN fixtures.
    status, lines, stderr = run_in_child(RESULT_CHILD, timeout=300)
    assert status == 0, stderr[-2000:]
    assert {r["case"]: r["valid"] for r in lines} == {
        "a finite new face": True,
        "a new face on a NaN plane": False,
        "a free edge through NaN": False,
        "a lone vertex at NaN": False,
        "the input placed by NaN": False,
    }


STORED_CURVES_CHILD = r"""
import sys, _nimbal_testing as t, damaged_files as d
import nimbal.kernel as k
for path in sys.argv[1:]:
    shape = t.read_step_unchecked(path)
    faces = k.sub_shapes(shape, k.TopAbs_ShapeEnum.TopAbs_FACE)
    before = [k.is_valid(f) for f in faces]
    t.store_curves_on_planes(shape)
    d.emit(file=path, invalid=before.count(False),
           changed=[i for i, f in enumerate(faces) if k.is_valid(f) != before[i]])
"""


def test_curves_stored_on_planes_leave_every_face_s_verdict_as_it_was():
    """A read shape's plates with holes take their edges' curves on the plane
    before the checker runs. Real plates of many holes, and one whose point a
    damaged file moved 2^31 away (a face the checker calls invalid, which
    curves stored from every kind of edge made valid)."""
    from shared_fixtures import REAL
    files = [REAL / "asitus__data__cad__holes__setbt_f8205080_hem.stp",
             REAL / "brepnet__example_files__step_examples__21492_8bd34fc1_15.stp",
             pathlib.Path(__file__).resolve().parents[1] / "data" / "step_plate_of_holes_moved_far.stp"]
    status, lines, stderr = run_in_child(STORED_CURVES_CHILD, *map(str, files), timeout=300)
    assert status == 0, stderr[-2000:]
    assert [r["changed"] for r in lines] == [[], [], []]
    assert lines[-1]["invalid"] == 2


def _entity_one_twice_and_shell_lost(lines):
    """A second #1 (a direction) at the end of the data, the closed shell's
    line lost: a reference the kernel cannot resolve sends it into its
    second pass over the numbers."""
    lines = _at_data_end(["#1 = DIRECTION('',(0.,0.,1.));"])(lines)
    return [line for line in lines if "CLOSED_SHELL(" not in line]


def _at_data_end(extra):
    def damage(lines):
        end = max(i for i, line in enumerate(lines) if line.strip() == "ENDSEC;")
        return lines[:end] + extra + lines[end:]
    return damage


def _sphere_centred_at(x):
    def damage(lines):
        text = "\n".join(lines)
        (axis,) = re.findall(r"SPHERICAL_SURFACE\('[^']*',#(\d+),", text)
        (point,) = re.findall(rf"(?m)^#{axis} ?= ?AXIS2_PLACEMENT_3D\('[^']*',#(\d+),", text)
        return [re.sub(r",\([^)]*\)\);", f",({x},0.,0.));", line) if re.match(rf"#{point} ?=", line) else line
                for line in lines]
    return damage


# (case, suffix, damage, seed, the error's text). Refused from the file's
# text before the kernel reads it. Found by tools/fuzz/mutate_exchange.py:
# with a number defined twice and a reference to no entity, the kernel's
# second pass over the numbers reads memory it never set (valgrind shows it
# in SetEntityNumbers), and the read spun (for minutes), crashed the reader
# or gave nothing without a message, depending on what that memory held; a
# sphere centred at 1e308 spins the transfer's healing for ever.
_NO_ENTITY = ", which it does not define"
TEXT_REFUSALS = [
    ("step entity #1 defined twice, the shell's line lost", ".step", _entity_one_twice_and_shell_lost, "box",
     "the file defines entity #1 more than once and refers to entity #16" + _NO_ENTITY),
    ("step entity #1 defined again as #0001, a reference to #099999 left", ".step",
     _at_data_end(["#0001 = DIRECTION('',(0.,0.,1.));", "#99998 = VECTOR('',#099999,1.);"]), "box",
     "the file defines entity #0001 more than once and refers to entity #99999" + _NO_ENTITY),
    # A string left open by damage ends with its line for the scan, as the
    # kernel's parser recovers after it (found so, defined twice after it).
    ("step entity #1 defined twice after a string left open", ".step",
     _at_data_end(["#9999 = PERSON('x,$);", "#1 = DIRECTION('',(0.,0.,1.));",
                   "#99998 = VECTOR('',#99999,1.);"]), "box",
     "the file defines entity #1 more than once and refers to entity #99999" + _NO_ENTITY),
    # Numbers too large to be held as bits are compared as written.
    ("step entity #200000000 defined twice", ".step",
     _at_data_end(["#200000000 = DIRECTION('',(0.,0.,1.));", "#200000000 = DIRECTION('',(0.,0.,1.));",
                   "#99998 = VECTOR('',#99999,1.);"]), "box",
     "the file defines entity #200000000 more than once and refers to entity #99999" + _NO_ENTITY),
    ("step entity #12345678901 defined twice", ".step",
     _at_data_end(["#12345678901 = DIRECTION('',(0.,0.,1.));", "#012345678901 = DIRECTION('',(0.,0.,1.));",
                   "#99998 = VECTOR('',#99999,1.);"]), "box",
     "the file defines entity #012345678901 more than once and refers to entity #99999" + _NO_ENTITY),
    ("step sphere centred at 1.E308", ".step", _sphere_centred_at("1.E308"), "sphere",
     "the file holds a number too large to model with: 1.E308"),
    ("step sphere centred at 1.E16", ".step", _sphere_centred_at("1.E16"), "sphere",
     "the file holds a number too large to model with: 1.E16"),
    # Just beyond the limit, however the number is written: most numbers are
    # let through from their digits alone, these must not be.
    ("step sphere centred just beyond 2^52", ".step", _sphere_centred_at("4503599627370497.5"), "sphere",
     "the file holds a number too large to model with: 4503599627370497.5"),
    ("step sphere centred at 2^52 written small", ".step", _sphere_centred_at("0.0000045036E+21"), "sphere",
     "the file holds a number too large to model with: 0.0000045036E+21"),
    ("step sphere centred at 1e16 with a long exponent", ".step", _sphere_centred_at("1.D+0000016"), "sphere",
     "the file holds a number too large to model with: 1.E+0000016"),
]


@pytest.fixture(scope="module")
def text_refused(tmp_path_factory):
    code = ("import sys, damaged_files as d, test_read_checks as t\n"
            "d.import_cases(sys.argv[1], [c[:4] for c in t.TEXT_REFUSALS])")
    # The timeout only keeps a regression from freezing the session.
    status, lines, stderr = run_in_child(code, str(tmp_path_factory.mktemp("text")), timeout=300)
    return status, {line["case"]: line for line in lines if "case" in line}, stderr


@pytest.mark.parametrize("case", [c[0] for c in TEXT_REFUSALS])
def test_a_file_refused_by_its_text_fails_the_import_on_every_path(text_refused, case):
    status, results, stderr = text_refused
    assert case in results, f"status {status}: {stderr[-2000:]}"
    text = next(c[4] for c in TEXT_REFUSALS if c[0] == case)
    r = results[case]
    assert r["direct"] is None
    assert r["errors"] == [f"Error importing STEP file: {text}"]
    assert r["manager"]["shapes"] == []
    ((operation, message),) = r["manager"]["failed"]
    assert operation == "Import File" and message.startswith("Could not import '")
    # A project's STEP entry, read from memory, is refused the same way.
    assert r["project"] == {"ok": True, "names": ["After"], "failed": ["Import File"]}


TEXT_KEEPS_CHILD = r"""
import logging, re, sys, damaged_files as d
from test_read_checks import _at_data_end as at_data_end
from nimbal.services.drulen import Drulen
records = d.Records()
logging.getLogger("nimbal.services.drulen").addHandler(records)
cases = {
    # Only a number that starts a statement is defined there.
    "#1 written in a comment": at_data_end(["/* #1 = DIRECTION('',(0.,0.,1.)); */"]),
    "#1 written in a product's name": lambda lines: [
        re.sub(r"PRODUCT\('[^']*'", "PRODUCT('x'';#1 = y;'", l, count=1) for l in lines],
    "a large finite number in a string": lambda lines: [
        re.sub(r"PRODUCT\('[^']*'", "PRODUCT('1.E308'", l, count=1) for l in lines],
    # A number defined twice where every reference names an entity: the
    # kernel's second pass finds each one and reads the box soundly.
    "#1 defined again as #0001": at_data_end(["#0001 = DIRECTION('',(0.,0.,1.));"]),
    "#1 defined twice after a string left open": at_data_end(["#9999 = PERSON('x,$);",
                                                               "#1 = DIRECTION('',(0.,0.,1.));"]),
    "#99999 referred to in a comment beside #1 defined twice": at_data_end(["/* #99999 */",
                                                                          "#1 = DIRECTION('',(0.,0.,1.));"]),
}
for name, damage in cases.items():
    path = d.write_damaged(sys.argv[1], name, ".step", damage)
    records.messages.clear()
    d.emit(case=name, shape=d.measure(Drulen.import_file(path)), errors=records.messages)
"""


def test_the_text_checks_keep_what_only_looks_like_a_repeat_or_a_large_number(tmp_path):
    status, lines, stderr = run_in_child(TEXT_KEEPS_CHILD, str(tmp_path), timeout=300)
    assert status == 0, stderr[-2000:]
    assert len(lines) == 6
    for r in lines:
        assert r["errors"] == [], r["case"]
        assert r["shape"] is not None and r["shape"]["volume"] == pytest.approx(6000.0), r["case"]


REAL_REPEAT = pathlib.Path(__file__).resolve().parents[1] / "data" / "bug25013_25013faces.stp"


def test_a_real_file_defining_an_entity_twice_imports_as_the_kernel_reads_it(capture_logs):
    """A public file from the kernel's own regression data
    (data/step/bug25013_25013faces.stp) defines #794080 and #794081 twice,
    each time alike, and refers only to entities it defines: the kernel's
    reader gives a sound shell of 7 faces, and so do the service and the
    manager, measured as the kernel's raw read measures it."""
    from nimbal import kernel as k
    from nimbal.enums import ShapeType
    from nimbal.managers.corvath import CoreCorvath
    from nimbal.services.drulen import Drulen

    text = REAL_REPEAT.read_text()
    assert text.count("\n#794080=") == 2 and text.count("\n#794081=") == 2
    mgr = CoreCorvath()
    imported = mgr.import_shape(str(REAL_REPEAT))
    assert imported is not None and imported.shape_type == ShapeType.IMPORTED
    for shape in (Drulen.import_file(str(REAL_REPEAT)), imported.shape):
        assert [len(k.sub_shapes(shape, t)) for t in (k.TopAbs_FACE, k.TopAbs_EDGE, k.TopAbs_VERTEX)] == [7, 26, 20]
        assert k.is_valid(shape)
        assert k.area(shape) == pytest.approx(52.337148907, abs=1e-8)
        assert k.bounding_box(shape) == pytest.approx(
            (-35.913271551, 55.1499999, 101.699970608, -28.014402496, 62.726475236, 108.352319848), abs=1e-8)
    # The kernel's own trace (its messages, at DEBUG) is all that is logged.
    assert [r.getMessage() for r in capture_logs.records if r.levelno > 10] == []
