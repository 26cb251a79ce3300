"""One call on every core through the Python package, against the C++ scheduler.

    python3 strips.py --times FILE [--targets FILE] [--threads N]

Times the package's functions with threads=N (default: every processor) on
the 8000 x 6000 x 3 photograph the C++ benchmark filters (samples/retina.jpg
tiled), best of 5, and holds each to at most 1.10 times the C++ figure of
the same run, read from the file tavrelo_strips_bench --times wrote. The
bytes are checked against threads=1.
"""
import argparse
import os
import time
from pathlib import Path

import numpy as np
from PIL import Image

import tavrelo

CASES = {"median/3": (tavrelo.median_filter, 3), "median/5": (tavrelo.median_filter, 5),
         "median/15": (tavrelo.median_filter, 15), "median/31": (tavrelo.median_filter, 31),
         "blur/1": (tavrelo.blur, 1)}
TARGET = 1.10
RUNS = 5


def photo(width=8000, height=6000):
    retina = np.array(Image.open(Path(__file__).resolve().parents[2] / "samples" / "retina.jpg")
                      .convert("RGB"))
    h, w, _ = retina.shape
    return np.ascontiguousarray(np.tile(retina, (-(-height // h), -(-width // w), 1))[:height, :width])


def best(function, source, param, threads):
    img, fastest = np.empty_like(source), float("inf")
    for _ in range(RUNS):
        np.copyto(img, source)
        start = time.perf_counter()
        function(img, param, threads=threads)
        fastest = min(fastest, time.perf_counter() - start)
    return fastest, img


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--times", type=Path, required=True, help="the C++ benchmark's times")
    parser.add_argument("--targets", type=Path, help="append the target lines to this file")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    cpp = dict((name, float(t)) for name, t in (line.split() for line in args.times.read_text().splitlines()))
    source = photo()
    print(f"python package, threads={args.threads}, against the C++ scheduler on "
          f"{source.shape[1]} x {source.shape[0]} x 3, best of {RUNS}")
    print(f"{'ratio':58} {'value':>8} {'target':>8}")
    lines = []
    for name, (function, param) in CASES.items():
        seconds, got = best(function, source, param, args.threads)
        want = function(source.copy(), param, threads=1)
        ratio = f"python {name} threads={args.threads} / C++"
        if not np.array_equal(got, want):
            lines.append(f"MISSED 1.000 0.00 python {name}: the same bytes as one thread (0 = yes)")
        if name not in cpp:
            print(f"{ratio:58} {'-':>8} {'-':>8}  not measured: no C++ time")
            lines.append(f"unmeasured - - {ratio} (no C++ time)")
            continue
        value = seconds / cpp[name]
        verdict = "met" if value <= TARGET else "MISSED"
        print(f"{ratio:58} {value:8.3f} {TARGET:8.2f}  {verdict}  ({seconds * 1e3:.1f} ms "
              f"against {cpp[name] * 1e3:.1f} ms)")
        lines.append(f"{verdict} {value:.3f} {TARGET:.2f} {ratio}")
    if args.targets:
        with open(args.targets, "a") as f:
            f.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
