"""tavrelo.dask against one call on the whole computed array, and the example
script, on a local cluster of two worker processes."""
import subprocess
import sys

import dask
import dask.array as da
import distributed
import numpy as np
import pytest
from PIL import Image

import tavrelo
import tavrelo.dask as tdask

# Debian's Tornado and Dask of different years.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

CALLS = [
    ("gamma", (2.2,)), ("contrast", (-1.5,)), ("brightness", (40,)), ("window", (1.5, 3)),
    ("mono_threshold", (100,)), ("grayscale", (1,)), ("grayscale", (0,)), ("copy_to_8bit", ()),
    ("basic_template", ()), ("despeckle", (128,)), ("despeckle_crude", (130,)),
    ("sharpen", (2,)), ("blur", (1,)), ("blur", (3,)), ("median_filter", (3,)),
    ("median_filter", (8,)), ("median_filter", (15,)), ("median_filter", (61,)),
    ("median_filter_8bit", (5,)), ("median_filter_8bit", (21,)),
]
# Odd sizes, chunks of one row or column up, chunks smaller than a window's
# radius and windows wider than the whole image.
ARRAYS = [((37, 41, 3), (8, 9, 3)), ((29, 23), (5, 7)), ((40, 33, 2), (11, 10, 2)),
          ((31, 17, 4), (6, 5, 4)), ((9, 13, 1), (1, 3, 1)), ((12, 50), (12, 1))]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as c:
        yield c


@pytest.mark.parametrize("shape, chunks", ARRAYS, ids=[str(a[0]) for a in ARRAYS])
def test_every_operation_matches_one_call(shape, chunks):
    source = np.random.default_rng(sum(shape)).integers(0, 256, shape, np.uint8)
    kept = source.copy()
    for name, params in CALLS:
        function, on_dask = getattr(tavrelo, name), getattr(tdask, name)
        array = da.from_array(source, chunks=chunks)
        try:
            want = function(source.copy(), *params)
        except (tavrelo.DepthError, ValueError) as error:
            with pytest.raises(type(error)):  # raised as the graph is made
                on_dask(array, *params)
            continue
        if name == "grayscale" and source.ndim == 3 and shape[2] == 2:
            with pytest.raises(ValueError, match="cannot be computed in chunks"):
                on_dask(array, *params)
            want_one = on_dask(array.rechunk(-1), *params)
            np.testing.assert_array_equal(want_one.compute(scheduler="threads"), want)
            continue
        result = on_dask(array, *params)
        for scheduler in ("threads", "sync"):  # twice: the source is only read
            got = result.compute(scheduler=scheduler)
            np.testing.assert_array_equal(got, want, err_msg=f"{name}{params} in {chunks}")
        np.testing.assert_array_equal(source, kept)


def test_bytes_per_pixel_as_the_package_takes_it():
    source = np.random.default_rng(7).integers(0, 256, (21, 30), np.uint8)
    array = da.from_array(source, chunks=(5, 6))  # whole pixels of 3 bytes
    for name, params in [("median_filter", (5,)), ("gamma", (0.6,)), ("blur", (2,)),
                         ("despeckle_crude", (128,))]:
        want = getattr(tavrelo, name)(source.copy(), *params, bytes_per_pixel=3)
        got = getattr(tdask, name)(array, *params, bytes_per_pixel=3).compute(scheduler="sync")
        np.testing.assert_array_equal(got, want, err_msg=name)
    with pytest.raises(ValueError, match="whole pixels of 3 bytes"):
        tdask.blur(da.from_array(source, chunks=(5, 7)), bytes_per_pixel=3)


def test_bad_arrays_fail_before_any_task_runs():
    ran = []
    image = da.from_array(np.zeros((8, 9, 3), np.uint8), chunks=(4, 4, 3))
    watched = image.map_blocks(lambda b: ran.append(1) or b, meta=np.empty((0, 0, 0), np.uint8))
    cases = [
        (lambda: tdask.blur(np.zeros((8, 9, 3), np.uint8)), TypeError, "dask.array.Array"),
        (lambda: tdask.blur(watched.astype(np.uint16)), TypeError, "dtype uint8"),
        (lambda: tdask.blur(watched[None]), ValueError, "2 dimensions"),
        (lambda: tdask.blur(watched[:0]), ValueError, "empty"),
        (lambda: tdask.blur(watched.rechunk((4, 4, 1))), ValueError, "channels of a pixel"),
        (lambda: tdask.blur(watched[watched[:, 0, 0] > 0]), ValueError, "unknown size"),
        (lambda: tdask.median_filter(watched, 3.0), TypeError, "window_size"),
        (lambda: tdask.gamma(watched, "2.2"), TypeError, "gamma"),
        (lambda: tdask.median_filter_8bit(watched, 3), ValueError, "one byte per pixel"),
        (lambda: tdask.median_filter(da.zeros((8, 9, 4), dtype=np.uint8, chunks=4), 3),
         tavrelo.DepthError, "No support for 32-bit bitmap images"),
        (lambda: tdask.copy_to_8bit(da.zeros((8, 9), dtype=np.uint8, chunks=4)),
         tavrelo.DepthError, "Only 16-bit"),
    ]
    for make, error, text in cases:
        with pytest.raises(error, match=text):
            make()
    assert ran == []


def test_on_a_cluster_of_worker_processes(cluster):
    source = np.random.default_rng(3).integers(0, 256, (301, 257, 3), np.uint8)
    want = tavrelo.median_filter(source.copy(), 9)
    tavrelo.despeckle(want, 128)
    with distributed.Client(cluster):
        array = da.from_array(source, chunks=(64, 50, 3))
        got = tdask.despeckle(tdask.median_filter(array, 9), 128).compute()
    np.testing.assert_array_equal(got, want)


def test_array_example_matches_one_call(checkout, tmp_path, cluster):
    source = np.random.default_rng(5).integers(0, 256, (190, 170, 3), np.uint8)
    np.save(tmp_path / "slide.npy", source)
    script = checkout / "python" / "examples" / "dask_array.py"
    run = subprocess.run([sys.executable, str(script), "--scheduler", cluster.scheduler_address,
                          "--window", "9", "--chunk", "64", str(tmp_path / "slide.npy"),
                          str(tmp_path / "result")], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    got = da.from_npy_stack(str(tmp_path / "result")).compute(scheduler="sync")
    np.testing.assert_array_equal(got, tavrelo.median_filter(source, 9))


def test_dask_script_matches_direct_calls(checkout, tmp_path, cluster):
    photos, results = tmp_path / "photos", tmp_path / "results"
    photos.mkdir()
    astronaut = Image.open(checkout / "samples" / "astronaut.png")
    # 20 crops of the sample photo, of different sizes, five of them grey.
    for i in range(20):
        crop = astronaut.crop((15 * i, 11 * i, 15 * i + 60 + 7 * i, 11 * i + 50 + 5 * i))
        (crop.convert("L") if i % 4 == 3 else crop).save(photos / f"photo{i:02}.png")

    script = checkout / "python" / "examples" / "dask_filter.py"
    run = subprocess.run([sys.executable, str(script), "--scheduler", cluster.scheduler_address,
                          str(photos), str(results)], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "20 of 20 photos filtered" in run.stdout and "on 2 workers" in run.stdout

    for photo in sorted(photos.iterdir()):
        want = np.array(Image.open(photo))
        tavrelo.sharpen(tavrelo.median_filter(want, 3), 1)
        got = np.array(Image.open(results / photo.name))
        assert got.shape == want.shape
        np.testing.assert_array_equal(got, want, err_msg=photo.name)
