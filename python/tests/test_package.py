"""The installed package carries its libraries; the sdist builds on its own."""
import os
import subprocess
import sys
import tarfile
from pathlib import Path

import tavrelo


def test_installed_package_carries_the_library(checkout):
    package = Path(tavrelo.__file__).resolve().parent
    assert package != checkout / "python" / "tavrelo", "testing the checkout, not the install"
    assert (package / "libtavrelo.so").is_file()
    assert (package / "libtavrelo_host.so").is_file()


def test_sdist_installs_away_from_the_checkout(checkout, tmp_path):
    # The sdist carries the library's sources; pip builds it offline.
    backend = checkout / "python" / "backend"
    build = f"import tavrelo_backend; print(tavrelo_backend.build_sdist({str(tmp_path)!r}))"
    name = subprocess.run([sys.executable, "-B", "-c", build], cwd=backend, capture_output=True,
                          text=True, check=True).stdout.strip()
    with tarfile.open(tmp_path / name) as sdist:
        assert f"{name[:-7]}/native/include/tavrelo.h" in sdist.getnames()
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--no-deps",
                    "--target", str(target), str(tmp_path / name)], cwd=tmp_path, check=True,
                   env=dict(os.environ, PIP_NO_CACHE_DIR="1"))
    check = ("import numpy, tavrelo; a = numpy.full((2, 2, 3), 100, numpy.uint8); "
             "print(tavrelo.__file__, tavrelo.brightness(a, 50)[0, 0, 0])")
    out = subprocess.run([sys.executable, "-c", check], cwd=tmp_path, check=True, text=True,
                         capture_output=True, env=dict(os.environ, PYTHONPATH=str(target)))
    file, value = out.stdout.split()
    assert file.startswith(str(target)) and value == "150"
