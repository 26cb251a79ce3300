"""How a thread pool over many photos scales: the library call releases the GIL.

    python3 thread_scaling.py [PHOTO]

Filters 96 copies of the photo (default: samples/astronaut.png) with a
5 x 5 median and a sharpen pass on 1, 2, 4 and 8 threads, best of 7 runs
each, and holds 4 threads to at least 2.5 times the speed of one on a
machine with 4 cores or more.
"""
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image

import tavrelo

IMAGES, RUNS = 96, 7
TARGET_THREADS, TARGET = 4, 2.5


def filter_photo(pixels):
    tavrelo.median_filter(pixels, 5)
    tavrelo.sharpen(pixels, 1)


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
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parents[2] / "samples" / "astronaut.png"
    photo = np.array(Image.open(path).convert("RGB"))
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
    # One line as the other benchmarks give their targets; here a speed-up, at least the target.
    value = speedups[TARGET_THREADS]
    if cores < TARGET_THREADS:
        verdict = f"skipped ({cores} cores)"
    else:
        verdict = "met" if value >= TARGET else "MISSED"
    print(f"{'python thread pool, ' + str(TARGET_THREADS) + ' threads':44} {'1 thread':22} "
          f"{value:8.3f} {TARGET:8.2f}  {verdict}")

if __name__ == "__main__":
    main()
