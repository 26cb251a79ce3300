import json
import os
from pathlib import Path

import pytest

# The checkout the tests come from; the package under test is the installed one.
CHECKOUT = Path(__file__).resolve().parents[2]


@pytest.fixture
def checkout():
    return CHECKOUT


def _cases():
    path = os.environ.get("TAVRELO_CASES")
    if not path:
        return [pytest.param(None, marks=pytest.mark.skip(
            reason="TAVRELO_CASES names no table of cases (make test-python writes one)"))]
    cases = [json.loads(line) for line in Path(path).read_text().splitlines()]
    return [pytest.param(c, id="{op}-{width}x{height}x{bytes_per_pixel}".format(**c)
                         + "".join(f"-{v}" for v in c["args"].values()))
            for c in cases]


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        metafunc.parametrize("case", _cases())
