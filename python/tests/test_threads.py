"""Many threads at once, and one call on many threads: the same bytes as one
thread; each depth error in its own thread."""
import multiprocessing
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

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


# Every function with threads= against one thread, on images of odd sizes
# large enough to be split into strips (in place, and through buffers for
# the large windows), with 1 to 4 bytes per pixel.
SPLIT_CALLS = [
    (tavrelo.gamma, (2.2,)), (tavrelo.contrast, (1.3,)), (tavrelo.brightness, (-50,)),
    (tavrelo.window, (0.8, 9)), (tavrelo.grayscale, (1,)), (tavrelo.grayscale, (0,)),
    (tavrelo.mono_threshold, (-120,)), (tavrelo.copy_to_8bit, ()), (tavrelo.basic_template, ()),
    (tavrelo.despeckle, (130,)), (tavrelo.despeckle_crude, (140,)), (tavrelo.sharpen, (2,)),
    (tavrelo.blur, (1,)), (tavrelo.blur, (5,)), (tavrelo.median_filter, (3,)),
    (tavrelo.median_filter, (6,)), (tavrelo.median_filter, (15,)), (tavrelo.median_filter, (61,)),
    (tavrelo.median_filter_8bit, (9,)),
]


@pytest.mark.parametrize("shape", [(613, 1009, 3), (701, 1213), (517, 999, 2), (389, 877, 4)],
                         ids=lambda s: "x".join(map(str, s)))
def test_threads_give_one_threads_bytes(shape):
    source = np.random.default_rng(sum(shape)).integers(0, 256, shape, np.uint8)
    bpp = 1 if len(shape) == 2 else shape[2]
    for function, params in SPLIT_CALLS:
        if function is tavrelo.median_filter_8bit and bpp != 1:
            continue
        try:
            want = function(source.copy(), *params, threads=1)
        except tavrelo.DepthError:
            continue
        for threads in (2, 5, 16):
            got = function(source.copy(), *params, threads=threads)
            np.testing.assert_array_equal(got, want, err_msg=f"{function.__name__}{params} "
                                                             f"on {threads} threads")


def test_default_threads_is_every_processor(monkeypatch):
    asked = []
    real_run = tavrelo._native.run
    monkeypatch.setattr(tavrelo._native, "run", lambda *a, **k: asked.append(a[5]) or real_run(*a, **k))
    img = np.zeros((50, 60, 3), np.uint8)
    tavrelo.blur(img)
    tavrelo.blur(img, threads=3)
    assert asked == [len(os.sched_getaffinity(0)), 3]


def _median_on_four_threads(img):
    return tavrelo.median_filter(img, 5, threads=4)


def test_a_forked_child_makes_its_own_pool():
    # The parent's pool has threads; the child of a fork has none of them.
    img = np.random.default_rng(2).integers(0, 256, (600, 800, 3), np.uint8)
    want = _median_on_four_threads(img.copy())
    with multiprocessing.get_context("fork").Pool(1) as children:
        got = children.apply_async(_median_on_four_threads, (img,)).get(timeout=120)
    np.testing.assert_array_equal(got, want)
