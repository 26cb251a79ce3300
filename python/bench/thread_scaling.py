"""How a thread pool over many photos scales: the library call releases the GIL.

    python3 thread_scaling.py [PHOTO] [--targets FILE]

Filters 96 copies of the photo (default: samples/astronaut.png) with a
5 x 5 median and a sharpen pass on 1, 2, 4 and 8 threads, best of 7 runs
each, and holds 4 threads to at least 2.5 times the speed of one on a
machine with 4 cores or more.
"""
import argparse
import os
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image

import tavrelo

IMAGES, RUNS = 96, 7
TARGET_THREADS, TARGET = 4, 2.5


def filter_photo(pixels):
    # One thread a call: the pool's threads are what is measured.
    tavrelo.median_filter(pixels, 5, threads=1)
    tavrelo.sharpen(pixels, 1, threads=1)


def best_time(photo, threads):
    best = float("inf")
    with ThreadPoolExecutor(threads) as pool:
        for _ in range(RUNS):
            batch = [photo.copy() for _ in range(IMAGES)]
            start = time.perf_counter()
            list(pool.map(filter_photo, batch))
            best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("photo", nargs="?", type=Path,
                        default=Path(__file__).resolve().parents[2] / "samples" / "astronaut.png")
    parser.add_argument("--targets", type=Path, help="append the target line to this file")
    args = parser.parse_args()
    photo = np.array(Image.open(args.photo).convert("RGB"))
    cores = len(os.sched_getaffinity(0))
    h, w, c = photo.shape
    print(f"thread pool: {IMAGES} photos of {w} x {h} x {c}, median 5 + sharpen, "
          f"best of {RUNS}, {cores} cores")
    one = best_time(photo, 1)
    speedups = {}
    for threads in (1, 2, 4, 8):
        t = one if threads == 1 else best_time(photo, threads)
        speedups[threads] = one / t
        print(f"{threads:7} threads {IMAGES / t:9.1f} photos/s {one / t:6.2f} x one thread")
    # As the other targets: a time ratio held to at most its target, here
    # the pool's time against one thread's, at most 1 / TARGET.
    ratio = f"python pool of {TARGET_THREADS} threads / 1 thread"
    value, target = 1 / speedups[TARGET_THREADS], 1 / TARGET
    if cores < TARGET_THREADS:
        line = f"unmeasured - - {ratio} (only {cores} cores)"
        print(f"{ratio:58} {'-':>8} {'-':>8}  not measured: only {cores} cores")
    else:
        verdict = "met" if value <= target else "MISSED"
        line = f"{verdict} {value:.3f} {target:.2f} {ratio}"
        print(f"{ratio:58} {value:8.3f} {target:8.2f}  {verdict}")
    if args.targets:
        with open(args.targets, "a") as f:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
