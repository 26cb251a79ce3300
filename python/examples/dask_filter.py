"""Filters a folder of photos with tavrelo on a Dask cluster, one task per file.

    python3 dask_filter.py PHOTOS RESULTS                 # a local cluster of worker processes
    python3 dask_filter.py --scheduler tcp://HOST:8786 PHOTOS RESULTS

Each photo is cleaned with a 3 x 3 median, then sharpened once, and written
to RESULTS/NAME.png. The tasks receive the file's bytes and send the PNG
back, so the workers need tavrelo, NumPy and Pillow but no access to the
folders.
"""
import argparse
import contextlib
import io
import os
import sys
from pathlib import Path

import numpy as np
from dask.distributed import Client, LocalCluster, as_completed
from PIL import Image

import tavrelo

PHOTO_SUFFIXES = {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".ppm", ".pgm", ".tga"}


def load(data):
    """The photo's pixels: grey as (height, width), anything else as RGB."""
    image = Image.open(io.BytesIO(data))
    if image.mode != "L":
        image = image.convert("RGB")
    return np.array(image)


def clean_up(pixels):
    # One thread a photo: the cluster's workers are the parallelism.
    tavrelo.median_filter(pixels, 3, threads=1)
    return tavrelo.sharpen(pixels, 1, threads=1)


def filter_photo(data):
    """One task: a photo file's bytes in, the filtered photo as PNG bytes out."""
    out = io.BytesIO()
    Image.fromarray(clean_up(load(data))).save(out, format="PNG")
    return out.getvalue()


def write(path, data):
    """Writes through a temporary file, so a failure leaves no half-written result."""
    temporary = path.with_name(f".{path.name}.part")
    temporary.write_bytes(data)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("photos", type=Path, help="folder of photos")
    parser.add_argument("results", type=Path, help="folder for the results (made if missing)")
    parser.add_argument("--scheduler", help="address of an existing cluster's scheduler")
    parser.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: one per core)")
    args = parser.parse_args(argv)

    if not args.photos.is_dir():
        parser.error(f"{args.photos} is not a folder")
    photos = sorted(p for p in args.photos.iterdir() if p.suffix.lower() in PHOTO_SUFFIXES)
    targets = {p: args.results / (p.stem + ".png") for p in photos}
    if len(set(targets.values())) < len(photos):
        parser.error("two photos have the same name: their results would overwrite each other")
    if args.results.resolve() == args.photos.resolve():
        parser.error("the results need a folder of their own")
    args.results.mkdir(parents=True, exist_ok=True)

    failed = 0
    with contextlib.ExitStack() as stack:
        cluster = args.scheduler or stack.enter_context(
            LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None))
        client = stack.enter_context(Client(cluster))
        # pure=False: two files of the same bytes are still two tasks, two results.
        futures = {client.submit(filter_photo, p.read_bytes(), pure=False): p for p in photos}
        for future in as_completed(futures):
            photo = futures.pop(future)
            try:
                write(targets[photo], future.result())
            except Exception as error:  # one bad file must not stop the rest
                print(f"{photo}: {error}", file=sys.stderr)
                failed += 1
        workers = len(client.scheduler_info()["workers"])
    print(f"{len(photos) - failed} of {len(photos)} photos filtered into {args.results} "
          f"on {workers} workers")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
