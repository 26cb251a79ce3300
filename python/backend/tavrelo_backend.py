"""Build backend of the tavrelo package, on the standard library alone.

The wheel holds the Python package, libtavrelo.so and the strip scheduler
over it (libtavrelo_host.so), built with CMake from the library's sources:
the checkout around this directory (pip install ./python), or the copy
under native/ that the sdist carries.
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

try:
    import tomllib
except ModuleNotFoundError:  # Python before 3.11
    import tomli as tomllib

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
# What CMake needs to build the shared library and the strip scheduler.
LIBRARY_SOURCES = ["CMakeLists.txt", "include", "src", "cmake", "exports", "host"]
LIBRARY = "libtavrelo.so"
SCHEDULER = "libtavrelo_host.so"


def _source_dir():
    for d in (PACKAGE_ROOT / "native", PACKAGE_ROOT.parent):
        if (d / "CMakeLists.txt").is_file() and (d / "include" / "tavrelo.h").is_file():
            return d
    raise RuntimeError(f"the library's sources are not next to {PACKAGE_ROOT}: build the package "
                       "from a Tavrelo checkout (pip install ./python) or from its sdist")


def _version():
    """(version, SOURCE_DATE_EPOCH) as CMake's build sees them.

    A tree with uncommitted changes gives "1.0.0-dirty", which Python
    versions spell as the local version "1.0.0+dirty". An sdist keeps the
    version it was made with, in its PKG-INFO.
    """
    pkg_info = PACKAGE_ROOT / "PKG-INFO"
    if pkg_info.is_file():
        version = re.search(r"^Version: (\S+)$", pkg_info.read_text(), re.M).group(1)
        return version, int(os.environ.get("SOURCE_DATE_EPOCH") or 315532800)
    script = _source_dir() / "cmake" / "TavreloVersion.cmake"
    try:
        out = subprocess.run(["cmake", "-P", str(script)], check=True, capture_output=True,
                             text=True).stdout.split()
    except FileNotFoundError:
        raise RuntimeError("building tavrelo needs cmake and a C++17 compiler "
                           "(Debian: cmake, g++)") from None
    return out[0].replace("-", "+", 1), int(out[1])


def _metadata():
    project = tomllib.loads((PACKAGE_ROOT / "pyproject.toml").read_text())["project"]
    version, _ = _version()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    return project["name"], version, ("\n".join(lines) + "\n").encode()


def _build_libraries(directory):
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    with tempfile.TemporaryDirectory(prefix="tavrelo-build-") as build:
        # The build's chatter goes to stderr: pip shows it with -v or on failure.
        steps = [["cmake", "-S", str(_source_dir()), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                  "-DTAVRELO_TESTS=OFF", "-DTAVRELO_CLI=OFF", "-DTAVRELO_BENCH=OFF"],
                 ["cmake", "--build", build, "--target", "tavrelo", "tavrelo_host_c", "-j", jobs]]
        for step in steps:
            try:
                subprocess.run(step, check=True, stdout=sys.stderr)
            except FileNotFoundError:
                raise RuntimeError("building tavrelo needs cmake and a C++17 compiler "
                                   "(Debian: cmake, g++)") from None
        # The versioned file itself: a wheel holds no symbolic links. The
        # scheduler finds the library by its soname among those loaded.
        shutil.copyfile(Path(build, "lib", LIBRARY).resolve(), Path(directory, LIBRARY))
        shutil.copyfile(Path(build, "lib", SCHEDULER), Path(directory, SCHEDULER))


def _digest(data):
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """The wheel, the same bytes for the same sources.

    config_settings {"library": PATH, "scheduler": PATH} takes that
    libtavrelo.so and libtavrelo_host.so instead of building them (the
    release packages reuse the tested build's).
    """
    name, version, metadata = _metadata()
    _, epoch = _version()
    # Any Python 3 (the library is loaded with ctypes), this platform only.
    tag = "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())
    dist_info = f"{name}-{version}.dist-info"
    files = {f"tavrelo/{f.name}": f.read_bytes()
             for f in sorted((PACKAGE_ROOT / "tavrelo").glob("*.py"))}
    files["tavrelo/_version.py"] = f'__version__ = "{version}"\n'.encode()
    prebuilt = config_settings or {}
    if prebuilt.get("library"):
        files[f"tavrelo/{LIBRARY}"] = Path(prebuilt["library"]).read_bytes()
        files[f"tavrelo/{SCHEDULER}"] = Path(prebuilt["scheduler"]).read_bytes()
    else:
        with tempfile.TemporaryDirectory() as tmp:
            _build_libraries(tmp)
            for library in (LIBRARY, SCHEDULER):
                files[f"tavrelo/{library}"] = Path(tmp, library).read_bytes()
    files[f"{dist_info}/METADATA"] = metadata
    files[f"{dist_info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: tavrelo_backend\n"
                                   f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    record = [f"{path},sha256={_digest(data)},{len(data)}" for path, data in files.items()]
    files[f"{dist_info}/RECORD"] = ("\n".join(record + [f"{dist_info}/RECORD,,"]) + "\n").encode()
    wheel_name = f"{name}-{version}-{tag}.whl"
    with zipfile.ZipFile(Path(wheel_directory, wheel_name), "w") as wheel:
        for path, data in files.items():
            # The last commit's time (UTC), from 1980 on, the first a zip holds.
            stamp = time.gmtime(max(epoch, 315532800))[:6]
            info = zipfile.ZipInfo(path, date_time=stamp)
            info.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    name, version, metadata = _metadata()
    base = f"{name}-{version}"
    source = _source_dir()

    def keep(info):
        return None if "__pycache__" in info.name or info.name.endswith(".pyc") else info

    with tarfile.open(Path(sdist_directory, f"{base}.tar.gz"), "w:gz",
                      format=tarfile.PAX_FORMAT) as sdist:
        for item in ["pyproject.toml", "backend", "tavrelo"]:
            sdist.add(PACKAGE_ROOT / item, f"{base}/{item}", filter=keep)
        for item in LIBRARY_SOURCES:
            sdist.add(source / item, f"{base}/native/{item}", filter=keep)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(metadata)
        sdist.addfile(info, io.BytesIO(metadata))
    return f"{base}.tar.gz"
