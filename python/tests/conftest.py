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
        # Run alone, the reference test must not pass by skipping.
        pytest.fail("TAVRELO_CASES names no table of cases: run make test-python, or "
                    "build/native/bin/tavrelo_python_cases FILE and set TAVRELO_CASES=FILE",
                    pytrace=False)
    cases = [json.loads(line) for line in Path(path).read_text().splitlines()]
    return [pytest.param(c, id="{op}-{width}x{height}x{bytes_per_pixel}".format(**c)
                         + "".join(f"-{v}" for v in c["args"].values()))
            for c in cases]


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        metafunc.parametrize("case", _cases())
