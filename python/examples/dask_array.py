"""Median-filters an image too large for one machine's memory, chunk by chunk, on a Dask cluster.

    python3 dask_array.py SLIDE.npy RESULT                  # a local cluster of worker processes
    python3 dask_array.py --scheduler tcp://HOST:8786 SLIDE.npy RESULT

SLIDE.npy holds a (height, width) or (height, width, channels) uint8 array;
the workers read their chunks from it themselves (memory-mapped) and write
the filtered chunks to RESULT, a folder of .npy files that
dask.array.from_npy_stack reads back. The bytes are those of one
tavrelo.median_filter call on the whole array. On an existing cluster the
workers need tavrelo and NumPy, and the file and the folder at the same
paths.
"""
import argparse
import contextlib
import sys
from pathlib import Path

import dask.array as da
import numpy as np
from dask.distributed import Client, LocalCluster

import tavrelo.dask


def read_chunk(block, path, block_info=None):
    """The chunk's rows and columns of the .npy file, read on the worker."""
    (r0, r1), (c0, c1) = block_info[None]["array-location"][:2]
    return np.array(np.load(path, mmap_mode="r")[r0:r1, c0:c1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("slide", type=Path, help="the image, a .npy file of uint8")
    parser.add_argument("result", type=Path, help="folder for the filtered chunks (made)")
    parser.add_argument("--scheduler", help="address of an existing cluster's scheduler")
    parser.add_argument("--window", type=int, default=15, help="the median's window (default 15)")
    parser.add_argument("--chunk", type=int, default=2048, help="rows and columns of a chunk")
    args = parser.parse_args(argv)

    header = np.load(args.slide, mmap_mode="r")
    if header.dtype != np.uint8 or header.ndim not in (2, 3):
        parser.error(f"{args.slide} holds {header.dtype} of {header.ndim} dimensions, "
                     f"not a uint8 image")
    chunks = (args.chunk, args.chunk) + header.shape[2:]
    slide = da.zeros(header.shape, dtype=np.uint8, chunks=chunks).map_blocks(
        read_chunk, str(args.slide.resolve()), dtype=np.uint8)
    with contextlib.ExitStack() as stack:
        cluster = args.scheduler or stack.enter_context(LocalCluster(dashboard_address=None))
        client = stack.enter_context(Client(cluster))
        filtered = tavrelo.dask.median_filter(slide, args.window)
        da.to_npy_stack(str(args.result), filtered, axis=0)
        workers = len(client.scheduler_info()["workers"])
    print(f"{args.slide}: {' x '.join(map(str, header.shape))} median {args.window} into "
          f"{args.result} on {workers} workers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
