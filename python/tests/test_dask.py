"""The example script on a local cluster of two worker processes, against direct calls."""
import subprocess
import sys

import distributed
import numpy as np
import pytest
from PIL import Image

import tavrelo


# Debian's Tornado and Dask of different years.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_script_matches_direct_calls(checkout, tmp_path):
    photos, results = tmp_path / "photos", tmp_path / "results"
    photos.mkdir()
    astronaut = Image.open(checkout / "samples" / "astronaut.png")
    # 20 crops of the sample photo, of different sizes, five of them grey.
    for i in range(20):
        crop = astronaut.crop((15 * i, 11 * i, 15 * i + 60 + 7 * i, 11 * i + 50 + 5 * i))
        (crop.convert("L") if i % 4 == 3 else crop).save(photos / f"photo{i:02}.png")

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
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
