"""tavrelo.dask on an array larger than any one worker may hold.

    python3 dask_cluster.py [--targets FILE] [--size 20000] [--window 15]

A LocalCluster of 4 worker processes of 3 threads, each limited to 1 GB,
filters a 20000 x 20000 x 3 array (1.2 GB: samples/retina.jpg tiled, made
chunk by chunk on the workers) with a median; each result chunk's digest is
compared with the same rows and columns of one call of tavrelo.median_filter
on the whole array on one thread, made here, and the rates of the two are
printed. Holds the bytes to be the same.
"""
import argparse
import hashlib
import time
from pathlib import Path

import dask.array as da
import numpy as np
from dask.distributed import Client, LocalCluster
from PIL import Image

import tavrelo
import tavrelo.dask

CHUNK = 2000


def retina():
    path = Path(__file__).resolve().parents[2] / "samples" / "retina.jpg"
    return np.array(Image.open(path).convert("RGB"))


def tile(photo, rows, columns):
    """The photograph tiled over rows r0..r1 - 1 and columns c0..c1 - 1."""
    (r0, r1), (c0, c1), (h, w, _) = rows, columns, photo.shape
    y, x = r0 % h, c0 % w
    tiled = np.tile(photo, (-(-(y + r1 - r0) // h), -(-(x + c1 - c0) // w), 1))
    return np.ascontiguousarray(tiled[y:y + r1 - r0, x:x + c1 - c0])


def tile_block(block, photo, block_info=None):
    (r0, r1), (c0, c1) = block_info[None]["array-location"][:2]
    return tile(photo, (r0, r1), (c0, c1))


def digest(block):
    return np.frombuffer(hashlib.sha256(np.ascontiguousarray(block)).digest(), np.uint8)[None, None]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--targets", type=Path, help="append the target line to this file")
    parser.add_argument("--size", type=int, default=20000)
    parser.add_argument("--window", type=int, default=15)
    args = parser.parse_args()
    n, photo = args.size, retina()
    label = f"tavrelo.dask median {args.window}, {n} x {n} x 3 on 4 x 3 threads, 1 GB each"

    with LocalCluster(n_workers=4, threads_per_worker=3, memory_limit="1GB", processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        shape, chunks = (n, n, 3), (CHUNK, CHUNK, 3)
        source = da.zeros(shape, dtype=np.uint8, chunks=chunks).map_blocks(
            tile_block, client.scatter(photo, broadcast=True), dtype=np.uint8)
        filtered = tavrelo.dask.median_filter(source, args.window)
        digests = filtered.map_blocks(digest, chunks=(1, 1, 32), dtype=np.uint8)
        start = time.perf_counter()
        got = digests.compute()
        cluster_seconds = time.perf_counter() - start

    whole = tile(photo, (0, n), (0, n))
    start = time.perf_counter()
    tavrelo.median_filter(whole, args.window, threads=1)
    one_seconds = time.perf_counter() - start
    edges = np.cumsum((0,) + filtered.chunks[0]), np.cumsum((0,) + filtered.chunks[1])
    same = all(np.array_equal(got[i, j], digest(whole[edges[0][i]:edges[0][i + 1],
                                                       edges[1][j]:edges[1][j + 1]])[0, 0])
               for i in range(len(edges[0]) - 1) for j in range(len(edges[1]) - 1))
    mpix = n * n / 1e6
    print(f"{label}: {cluster_seconds:.1f} s ({mpix / cluster_seconds:.0f} Mpixel/s, the "
          f"tiles made on the workers included); one call on one core: {one_seconds:.1f} s "
          f"({mpix / one_seconds:.0f} Mpixel/s); {one_seconds / cluster_seconds:.2f} times "
          f"the rate; {'the same bytes' if same else 'BYTES DIFFER'}")
    line = f"{'met' if same else 'MISSED'} {0 if same else 1:.3f} 0.00 {label}: bytes differ (0 = no)"
    print(line)
    if args.targets:
        with open(args.targets, "a") as f:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
