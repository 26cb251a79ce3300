"""The package's functions against the library's own list of its exports.

make test-python writes that list (tavrelo_operations) and names it in
TAVRELO_OPERATIONS: every image export has one function here and one in
tavrelo.dask, whose parameters are the export's own in its order, under
their snake-case names, with the export's typical value where they have a
default.
"""
import inspect
import json
import os
import re
from pathlib import Path

import pytest

import tavrelo
import tavrelo.dask

# Parameters that no function takes: the image is the array, and
# GFXBASICTEMPLATE never reads its reserved value.
_IMPLIED = {"pixels", "width", "height", "bytesPerPixel", "reserved"}


def _snake(name):
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


@pytest.fixture(scope="module")
def exports():
    path = os.environ.get("TAVRELO_OPERATIONS")
    if not path:
        pytest.fail("TAVRELO_OPERATIONS names no list of the library's exports: run make "
                    "test-python, or build/native/bin/tavrelo_operations > FILE and set "
                    "TAVRELO_OPERATIONS=FILE", pytrace=False)
    return {e["name"]: e for e in json.loads(Path(path).read_text())
            if any(p["kind"] == "pixels" for p in e["params"])}


def _functions():
    """Each public function of the package with the export its body calls."""
    found = {}
    for name in tavrelo.__all__:
        fn = getattr(tavrelo, name)
        if not inspect.isfunction(fn):
            continue
        called = re.findall(r'_run\("(\w+)"', inspect.getsource(fn))
        if called:
            found[name] = called[0]
    return found


def test_every_image_export_has_one_function(exports):
    functions = _functions()
    assert sorted(functions.values()) == sorted(exports), "functions and exports differ"


@pytest.mark.parametrize("module", [tavrelo, tavrelo.dask], ids=["numpy", "dask"])
def test_parameters_are_the_exports(exports, module):
    for name, function in _functions().items():
        export = exports[function]
        signature = inspect.signature(getattr(module, name))
        taken = [p for p in signature.parameters.values()
                 if p.kind == p.POSITIONAL_OR_KEYWORD][1:]  # after the image
        wanted = [p for p in export["params"] if p["name"] not in _IMPLIED]
        if module is tavrelo.dask:  # the target is the dask array it returns
            wanted = [p for p in wanted if p["kind"] != "target"]
        assert [p.name for p in taken] == [_snake(p["name"]) for p in wanted], name
        for p, w in zip(taken, wanted):
            if p.default is not p.empty and p.default is not None:
                assert p.default == w["typical"], f"{name}: {p.name}={p.default}"
        assert "bytes_per_pixel" in signature.parameters, name
