import logging

import pytest


@pytest.fixture
def capture_logs(caplog):
    """caplog at DEBUG for every logger."""
    caplog.set_level(logging.DEBUG)
    return caplog


@pytest.fixture
def tmpdir_env(tmp_path, monkeypatch):
    """A private temporary folder, to see every temporary file."""
    d = tmp_path / "tmp"
    d.mkdir()
    monkeypatch.setenv("TMPDIR", str(d))
    return d
