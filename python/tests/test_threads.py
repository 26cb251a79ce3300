"""Many threads at once: the same bytes as one, each depth error in its own thread."""
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import tavrelo


def every_operation(img):
    tavrelo.gamma(img, 1.8)
    tavrelo.contrast(img, 1.2)
    tavrelo.brightness(img, -9)
    tavrelo.window(img, 0.9, 4)
    tavrelo.despeckle(img, 140)
    tavrelo.despeckle_crude(img, 200)
    tavrelo.sharpen(img, 2)
    tavrelo.blur(img)
    tavrelo.median_filter(img, 5)
    tavrelo.basic_template(img)
    grey = tavrelo.copy_to_8bit(img)
    tavrelo.median_filter_8bit(grey, 7)
    tavrelo.grayscale(img)
    tavrelo.mono_threshold(img, 90)
    return img, grey


def test_thread_pool_matches_serial():
    rng = np.random.default_rng(11)
    images = [rng.integers(0, 256, (40 + i, 70 + 3 * i, 3), np.uint8) for i in range(24)]
    serial = [every_operation(a.copy()) for a in images]
    with ThreadPoolExecutor(8) as pool:
        threaded = list(pool.map(lambda a: every_operation(a.copy()), images))
    for (img, grey), (want_img, want_grey) in zip(threaded, serial):
        np.testing.assert_array_equal(img, want_img)
        np.testing.assert_array_equal(grey, want_grey)


def test_depth_errors_reach_the_calling_thread():
    # Each thread meets a refused depth, another refused depth and an accepted
    # one in turn, all threads at once; each call sees its own outcome only.
    calls = [(tavrelo.gamma, (2, 2, 4), (2.0,), "No support for 32-bit bitmap images... Exiting"),
             (tavrelo.grayscale, (2, 2), (), "Only 24-bit color images supported... Exiting"),
             (tavrelo.gamma, (2, 2, 3), (2.0,), None)]
    threads, rounds = 8, 300
    barrier = threading.Barrier(threads)

    def run(k):
        wrong = []
        barrier.wait()
        for i in range(rounds):
            function, shape, params, want = calls[(k + i) % len(calls)]
            try:
                function(np.zeros(shape, np.uint8), *params)
                got = None
            except tavrelo.DepthError as error:
                got = str(error)
            if got != want:
                wrong.append((k, i, got))
        return wrong

    with ThreadPoolExecutor(threads) as pool:
        assert sum(pool.map(run, range(threads)), []) == []
