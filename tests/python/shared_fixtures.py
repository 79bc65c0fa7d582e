"""The fixture folder shared beside the checkout (../shared/fixtures): files
that reproduce reported faults, and real files other programs wrote (real/).
Found in the nearest folder above this one that holds it, so a checkout
anywhere beside it finds it."""
import pathlib

_HERE = pathlib.Path(__file__).resolve()
FIXTURES = next((p / "shared" / "fixtures" for p in _HERE.parents if (p / "shared" / "fixtures").is_dir()),
                _HERE.parents[3] / "shared" / "fixtures")
REAL = FIXTURES / "real"
