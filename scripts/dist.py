#!/usr/bin/env python3
"""Writes the release packages from the Release trees that `make` builds.

    dist.py --native build/native --win32 build/win32 --win64 build/win64 --out dist

Into OUT: tavrelo-VERSION-win32.zip and -win64.zip, tavrelo_VERSION_amd64.deb,
the Python wheel and SHA256SUMS over them. The trees are reproducible builds
(cmake/TavreloReproducible.cmake) and everything packed here is made the
same way every time: members sorted, owned by root, dated at
SOURCE_DATE_EPOCH (the last commit), compressed without time stamps. So two
checkouts of one commit, in any folders, at any times, give the same bytes.
"""
import argparse
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WINDOWS = {"win32": {"bits": 32, "gcc": "i686-w64-mingw32-gcc", "msvc": "x86",
                     "blur": "gfxBlur@20"},
           "win64": {"bits": 64, "gcc": "x86_64-w64-mingw32-gcc", "msvc": "x64",
                     "blur": "gfxBlur"}}


def fail(message):
    sys.exit(f"dist: {message}")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def version():
    out = run(["cmake", "-P", str(ROOT / "cmake" / "TavreloVersion.cmake")],
              capture_output=True, text=True).stdout.split()
    return out[0], int(out[1])


def normalise(tree, epoch):
    """Modes that do not depend on the umask, and one date for everything."""
    for path in sorted(tree.rglob("*"), reverse=True):
        if not path.is_symlink():
            exe = path.is_dir() or os.access(path, os.X_OK)
            path.chmod(0o755 if exe else 0o644)
        os.utime(path, (epoch, epoch), follow_symlinks=False)
    tree.chmod(0o755)
    os.utime(tree, (epoch, epoch))


def install(tree, prefix):
    # strip writes the time into a PE header, or SOURCE_DATE_EPOCH: zero,
    # as the linker leaves it.
    run(["cmake", "--install", str(tree), "--prefix", str(prefix), "--strip"],
        stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))


def text_file(template, path, values, crlf=False):
    text = template.read_text()
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    path.write_bytes(text.replace("\n", "\r\n").encode() if crlf else text.encode())


def windows_zip(tree, arch, ver, epoch, work, out):
    name = f"tavrelo-{ver}-{arch}"
    stage = work / name
    install(tree, stage)
    info = WINDOWS[arch]
    text_file(ROOT / "cmake" / "README-windows.txt.in", stage / "README.txt",
              {"VERSION": ver, "BITS": str(info["bits"]), "GCC": info["gcc"],
               "MSVC_MACHINE": info["msvc"], "BLUR_NAME": info["blur"]}, crlf=True)
    text_file(ROOT / "LICENSE", stage / "LICENSE.txt", {}, crlf=True)
    normalise(stage, epoch)
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    path = out / f"{name}.zip"
    with zipfile.ZipFile(path, "w") as archive:
        for f in sorted(p for p in stage.rglob("*") if p.is_file()):
            member = zipfile.ZipInfo(f"{name}/{f.relative_to(stage).as_posix()}", date_time=stamp)
            member.create_system = 3  # Unix modes below
            member.external_attr = (0o100000 | (f.stat().st_mode & 0o777)) << 16
            member.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(member, f.read_bytes(), compresslevel=9)
    return path


def gzip_file(source, target):
    # No name and no time in the header.
    with open(target, "wb") as raw, gzip.GzipFile("", "wb", 9, raw, mtime=0) as z:
        z.write(source.read_bytes())


def man_page(stage, libdir, ver, epoch, work, target):
    """tavrelo.1 from the command's --help, as help2man reads it.

    The usage lines and the headings are put in help2man's terms, so that
    they become the synopsis and sections. The help names this machine's
    processor count: the page says "one per processor" alone, so that it is
    the same wherever it is made.
    """
    wrapper = work / "tavrelo"
    wrapper.write_text("#!/bin/sh\n"
                       f'LD_LIBRARY_PATH="{libdir}" "{stage}/usr/bin/tavrelo" "$@" | '
                       "sed -e 's/^usage: /Usage: /' -e 's/^       tavrelo /  or:  tavrelo /' "
                       "-e 's/^\\(options\\|operations\\):$/\\u&/' -e 's/, here [0-9]*)/)/'\n")
    wrapper.chmod(0o755)
    page = work / "tavrelo.1"
    run(["help2man", "--no-info", "--no-discard-stderr", f"--version-string={ver}",
         "--name=apply Tavrelo's in-place image operations to image files",
         "--section=1", f"--source=Tavrelo {ver}", "--manual=User Commands",
         f"--output={page}", str(wrapper)],
        env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", SOURCE_DATE_EPOCH=str(epoch)))
    gzip_file(page, target)


def shlibs_depends(work, stage, binaries):
    """The Depends that dpkg-shlibdeps finds for the package's ELF files."""
    debian = work / "debian"
    (debian / "control").write_text("Source: tavrelo\n\nPackage: tavrelo\nArchitecture: any\n")
    out = run(["dpkg-shlibdeps", "-O", "-xtavrelo", f"-S{stage}",
               *[str(b) for b in binaries]], cwd=work, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]


def debian_package(tree, ver, epoch, work, out):
    numeric = ver.split("-")[0]
    arch = run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                    text=True).stdout.strip()
    stage = work / "debian" / "tavrelo"
    install(tree, stage / "usr")
    libdir = stage / "usr" / "lib" / multiarch
    if not (libdir / "libtavrelo.so").is_symlink():
        fail(f"{tree} installs no library in lib/{multiarch}: configure it with "
             f"-DCMAKE_INSTALL_LIBDIR=lib/{multiarch} (make native does)")
    man = stage / "usr" / "share" / "man" / "man1"
    man.mkdir(parents=True)
    man_page(stage, libdir, ver, epoch, work, man / "tavrelo.1.gz")
    doc = stage / "usr" / "share" / "doc" / "tavrelo"
    doc.mkdir(parents=True)
    (doc / "copyright").write_text(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: Tavrelo\n\nFiles: *\nCopyright: the Tavrelo developers\nLicense: MIT\n"
        + "".join(f" {line}\n" if line else " .\n"
                  for line in (ROOT / "LICENSE").read_text().splitlines()[4:]))

    files = sorted(p for p in stage.rglob("*") if p.is_file() and not p.is_symlink())
    control = stage / "DEBIAN"
    control.mkdir()
    # Other packages built against the library depend on this one.
    (control / "shlibs").write_text(f"libtavrelo 1 tavrelo (>= {numeric})\n")
    (control / "triggers").write_text("activate-noawait ldconfig\n")
    binaries = [stage / "usr" / "bin" / "tavrelo", *sorted(libdir.glob("libtavrelo.so.*.*"))]
    depends = shlibs_depends(work, stage, binaries)
    size = sum((f.stat().st_size + 1023) // 1024 for f in files)
    (control / "control").write_text(
        f"Package: tavrelo\nVersion: {ver}\nArchitecture: {arch}\n"
        "Maintainer: the Tavrelo developers <tavrelo@localhost>\n"
        f"Installed-Size: {size}\nDepends: {depends}\nSection: graphics\nPriority: optional\n"
        "Description: in-place operations on interleaved 8-bit pixels\n"
        " Tavrelo rewrites a host program's pixel bytes in place: tone curves,\n"
        " greyscale, threshold, channel copy, despeckle, 5 x 5 sharpen and blur,\n"
        " median filters. This package holds the shared library libtavrelo.so.1,\n"
        " its header, CMake package and pkg-config file, and the tavrelo command,\n"
        " which applies the operations to image files through libvips.\n")
    (control / "md5sums").write_text("".join(
        f"{hashlib.md5(f.read_bytes()).hexdigest()}  {f.relative_to(stage).as_posix()}\n"
        for f in files))
    normalise(stage, epoch)
    path = out / f"tavrelo_{ver}_{arch}.deb"
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--threads-max=1", "--build",
         str(stage), str(path)], stdout=subprocess.DEVNULL,
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return path, sorted(libdir.glob("libtavrelo.so.*.*"))[0]


def wheel(library, tree, work, out):
    # The scheduler the package loads beside the library, stripped as the
    # installed library is (it is not installed itself).
    scheduler = work / "libtavrelo_host.so"
    run(["strip", "--strip-unneeded", "-o", str(scheduler), str(tree / "lib" / "libtavrelo_host.so")])
    sys.path.insert(0, str(ROOT / "python" / "backend"))
    import tavrelo_backend
    return out / tavrelo_backend.build_wheel(
        str(out), {"library": str(library), "scheduler": str(scheduler)})


def main():
    parser = argparse.ArgumentParser()
    for tree in ("native", "win32", "win64"):
        parser.add_argument(f"--{tree}", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    ver, epoch = version()
    trees = {"native": args.native, "win32": args.win32, "win64": args.win64}
    for name, tree in trees.items():
        stamp = tree / "tavrelo-version.txt"
        built = stamp.read_text().strip() if stamp.is_file() else "none"
        if built != ver:
            fail(f"{tree} was configured for version {built}, the sources are {ver}: "
                 "build it again (make dist does)")
    if ver.endswith("-dirty"):
        print(f"dist: the sources have uncommitted changes (git status): version {ver}",
              file=sys.stderr)

    shutil.rmtree(args.out, ignore_errors=True)
    args.out.mkdir(parents=True)
    with tempfile.TemporaryDirectory(prefix="tavrelo-dist-") as tmp:
        work = Path(tmp)
        made = [windows_zip(trees[a], a, ver, epoch, work, args.out) for a in WINDOWS]
        deb, library = debian_package(args.native, ver, epoch, work, args.out)
        made += [deb, wheel(library, args.native, work, args.out)]
    sums = "".join(f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}\n"
                   for p in sorted(made))
    (args.out / "SHA256SUMS").write_text(sums)
    for p in sorted(made):
        print(f"{p.stat().st_size:>10}  {args.out / p.name}")


if __name__ == "__main__":
    main()
