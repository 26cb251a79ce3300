"""tavrelo's operations on dask arrays, chunk by chunk, with the bytes of one call.

    import dask.array as da, tavrelo.dask
    slide = da.from_zarr("slide.zarr")                 # (height, width, 3) uint8, in chunks
    clean = tavrelo.dask.median_filter(slide, 15)      # a dask array; nothing runs yet
    clean.to_zarr("clean.zarr")                        # every chunk on the cluster's workers

Every function takes a 2-D (height, width) or 3-D (height, width, channels)
uint8 dask array, chunked in rows and columns (the channels of a pixel in
one chunk), with the parameters and ``bytes_per_pixel=`` of the package's
function of the same name, and returns a new dask array whose computed
bytes are those of that function on the whole computed array. The blocks
it is given are never written: each task filters a copy.

- The point operations (gamma, contrast, brightness, window,
  mono_threshold, grayscale, copy_to_8bit) map each chunk on its own and
  keep the rules of the whole image's walk: its final pixel stays as it
  was, and with 2 bytes per pixel the byte each step shares with the next
  pixel is rewritten as often as in the whole call. grayscale with 2 bytes
  per pixel reads at each pixel the grey the pixel before it wrote: it is
  refused unless the array is one chunk.
- The filters that wrap at the image's edges (median_filter,
  median_filter_8bit, blur, sharpen) run on each chunk with halo rows and
  columns of the window's radius (median) or of 2 a pass, taken as the
  image wraps (``map_overlap``, periodic boundary). Chunks smaller than the
  halo are merged until none is; where the halo reaches across the whole
  image, that axis is one chunk, which the library wraps itself.
- despeckle_crude reads each byte's neighbours as they were: chunks of whole
  rows (the columns merged) with two rows above and below, in parallel.
  despeckle reads the new values of the bytes before it: chunks of whole rows,
  one after the other, each given the rows its predecessor finished.

Arguments are checked, and a depth the library refuses raises DepthError,
before any task runs; each task calls the package's function on one thread
(the workers' threads are the parallelism), so a task short of memory raises
MemoryError at compute time.
"""
import numbers

import dask
import dask.array as da
import numpy as np

import tavrelo
from . import _native

__all__ = ["gamma", "contrast", "brightness", "window", "grayscale", "mono_threshold",
           "copy_to_8bit", "basic_template", "despeckle", "despeckle_crude", "sharpen", "blur",
           "median_filter", "median_filter_8bit"]


def _array(arr, bytes_per_pixel):
    """arr as a (height, width, bytes per pixel) dask array, and a function that
    gives a result of that shape the shape of arr."""
    if not isinstance(arr, da.Array):
        raise TypeError(f"arr must be a dask.array.Array, not {type(arr).__name__}")
    if arr.dtype != np.uint8:
        raise TypeError(f"arr must have dtype uint8, not {arr.dtype}")
    if arr.ndim not in (2, 3):
        raise ValueError(f"arr must have 2 dimensions (height, width) or 3 (height, width, "
                         f"channels), not {arr.ndim}")
    if any(np.isnan(c) for axis in arr.chunks for c in axis):
        raise ValueError("arr has chunks of unknown size (arr.compute_chunk_sizes() finds them)")
    if arr.size == 0:
        raise ValueError(f"arr is empty (shape {arr.shape})")
    if arr.ndim == 3 and len(arr.chunks[2]) > 1:
        raise ValueError(f"the channels of a pixel must be in one chunk, not {len(arr.chunks[2])} "
                         f"(arr.rechunk({{2: -1}}) joins them)")
    shape = arr.shape
    height = shape[0]
    row = arr.size // height
    depth = 1 if arr.ndim == 2 else shape[2]
    if bytes_per_pixel is not None:
        depth = tavrelo._int32(bytes_per_pixel, "bytes_per_pixel")
        if depth < 1:
            raise ValueError(f"bytes_per_pixel must be at least 1, not {depth}")
        if row % depth:
            raise ValueError(f"bytes_per_pixel {depth} does not divide the {row} bytes of a "
                             f"row of arr")
    channels = 1 if arr.ndim == 2 else shape[2]
    if channels == depth:
        pixels = arr if arr.ndim == 3 else arr[:, :, None]
    else:
        # The rows' bytes, cut into pixels of the depth asked for.
        edges = np.cumsum((0,) + arr.chunks[1]) * channels
        if any(e % depth for e in edges):
            raise ValueError(f"the chunks of arr must hold whole pixels of {depth} bytes: "
                             f"rechunk its columns to a multiple of {depth} bytes")
        pixels = arr.reshape(height, row).reshape(height, row // depth, depth)

    def back(result):
        return result.reshape(shape) if result.shape != shape else result
    return pixels, back


def _probe(function, depth, *params, **kwargs):
    """The package's function on a small image of the depth: its errors for the
    parameters and the depth, before any task runs."""
    function(np.zeros((3, 3, depth), np.uint8), *params, threads=1, **kwargs)


def _image_of(block):
    """The copy of a (rows, columns, depth) block that a task filters."""
    copy = np.array(block, dtype=np.uint8, order="C")
    return copy if copy.shape[2] > 1 else copy[:, :, 0]


def _pixels_of(result, depth):
    return result.reshape(result.shape[0], result.shape[1], depth)


# Point operations whose every step rewrites 3 bytes: at 2 bytes per pixel the
# third is byte 0 of the next pixel, which every pixel but the image's first
# thus gets rewritten twice.
_THREE_BYTE_STEPS = {tavrelo.gamma, tavrelo.contrast, tavrelo.brightness}


def _point_block(block, function, params, depth, block_info=None):
    """One chunk of a point operation, its pixels in order as one row with the
    whole image's rules: every pixel handled but the image's final one."""
    info = block_info[0]
    (r0, r1), (c0, c1) = info["array-location"][:2]
    height, width = info["shape"][:2]
    first, final = r0 == 0 and c0 == 0, r1 == height and c1 == width
    n = (r1 - r0) * (c1 - c0)
    copy8 = function is tavrelo.copy_to_8bit
    # One pixel more where the chunk lacks the final pixel: its walk then
    # handles every pixel of the chunk.
    pixels = np.zeros((1, n + (0 if final else 1), depth), np.uint8)
    pixels[0, :n] = block.reshape(n, depth)
    target = np.zeros(pixels.shape[:2], np.uint8)
    if pixels.shape[1] > 1 or (first and final):
        image = pixels if depth > 1 else pixels[:, :, 0]
        if copy8:
            function(image, target, *params, threads=1)
        else:
            function(image, *params, threads=1)
    if depth == 2 and function in _THREE_BYTE_STEPS and not first:
        # The step of the pixel before this chunk's first, on its byte 0.
        step = np.zeros((1, 2, 2), np.uint8)
        step[0, 0, 0] = pixels[0, 0, 0]
        function(step, *params, threads=1)
        pixels[0, 0, 0] = step[0, 0, 0]
    if copy8:
        return target[0, :n].reshape(r1 - r0, c1 - c0)
    return pixels[0, :n].reshape(block.shape)


def _points(function, arr, params, bytes_per_pixel):
    pixels, back = _array(arr, bytes_per_pixel)
    depth = pixels.shape[2]
    _probe(function, depth, *params)
    if function is tavrelo.copy_to_8bit:
        return pixels.map_blocks(_point_block, function, params, depth, dtype=np.uint8,
                                 drop_axis=2, meta=np.empty((0, 0), np.uint8))
    if function is tavrelo.grayscale and depth == 2 and pixels.numblocks[:2] != (1, 1):
        raise ValueError("grayscale of 2-byte pixels reads at each pixel the grey the pixel "
                         "before it wrote: it cannot be computed in chunks; rechunk arr to "
                         "one chunk, or call tavrelo.grayscale on the computed array")
    return back(pixels.map_blocks(_point_block, function, params, depth, dtype=np.uint8))


def _whole_block(block, function, params, bpp):
    return _pixels_of(function(_image_of(block), *params, threads=1), bpp)


def _chunks_of_at_least(chunks, least):
    """Chunks along an axis merged until each holds at least `least`."""
    if min(chunks) >= least:
        return chunks
    size = max(least, max(chunks))
    total = sum(chunks)
    merged = [size] * (total // size)
    rest = total - sum(merged)
    if rest:
        if rest >= least or not merged:
            merged.append(rest)
        else:
            merged[-1] += rest
    return tuple(merged)


def _wrapping(function, arr, params, radius, bytes_per_pixel):
    """A filter that wraps at the image's edges and reaches `radius` pixels."""
    pixels, back = _array(arr, bytes_per_pixel)
    depth = pixels.shape[2]
    _probe(function, depth, *params)
    chunks, halo = list(pixels.chunks), {0: 0, 1: 0, 2: 0}
    for axis in (0, 1):
        if radius == 0:
            continue
        if radius >= pixels.shape[axis] or len(chunks[axis]) == 1:
            chunks[axis] = (pixels.shape[axis],)  # the library wraps it itself
        else:
            chunks[axis] = _chunks_of_at_least(chunks[axis], radius)
            halo[axis] = radius
    pixels = pixels.rechunk(tuple(chunks))
    if not any(halo.values()):
        return back(pixels.map_blocks(_whole_block, function, params, depth, dtype=np.uint8))
    result = da.map_overlap(_whole_block, pixels, depth=halo, trim=True, dtype=np.uint8,
                            boundary={0: "periodic", 1: "periodic", 2: "none"},
                            function=function, params=params, bpp=depth)
    return back(result)


def _rows(pixels):
    """pixels in chunks of whole rows, each at least 2 rows high."""
    return pixels.rechunk((_chunks_of_at_least(pixels.chunks[0], 2), -1, -1))


def _despeckle_rows(rows, function_name, tolerance, width, height, depth, first, end):
    """Rows first..end - 1 despeckled, given rows max(first - 2, 0) to min(end + 2, height) - 1."""
    rows = np.ascontiguousarray(rows)
    _native.despeckle_rows(function_name, rows.ctypes.data, width, height, depth, tolerance,
                           first, end)
    top = max(first - 2, 0)
    return rows[first - top:end - top]


def _crude_block(block, tolerance, width, height, depth, block_info=None):
    (first, end) = block_info[None]["array-location"][0]
    rows = np.array(block, dtype=np.uint8, order="C")  # rows first - 2 .. end + 1
    return _despeckle_rows(rows, "gfxDespeckleCrude", tolerance, width, height, depth, first, end)


def _despeckle_block(block, above, below, tolerance, width, height, depth, first, end):
    parts = ([above[-2:]] if above is not None else []) + [block] + (
        [below[:2]] if below is not None else [])
    rows = np.concatenate(parts, axis=0)  # a copy, even of one part
    return _despeckle_rows(rows, "gfxDespeckle", tolerance, width, height, depth, first, end)


def _despeckles(function, arr, tolerance, bytes_per_pixel):
    pixels, back = _array(arr, bytes_per_pixel)
    height, width, depth = pixels.shape
    _probe(function, depth, tolerance)
    tolerance = tavrelo._int32(tolerance, "tolerance")
    pixels = _rows(pixels)
    if function is tavrelo.despeckle_crude:
        ringed = da.overlap.overlap(pixels, depth={0: 2, 1: 0, 2: 0}, boundary="none")
        return back(ringed.map_blocks(_crude_block, tolerance, width, height, depth,
                                      chunks=pixels.chunks, dtype=np.uint8))
    # One block of rows after the other: each reads the rows the one before finished.
    blocks = pixels.to_delayed().ravel()
    edges = np.cumsum((0,) + pixels.chunks[0])
    done, above = [], None
    for i, block in enumerate(blocks):
        below = blocks[i + 1] if i + 1 < len(blocks) else None
        first, end = int(edges[i]), int(edges[i + 1])
        rows = dask.delayed(_despeckle_block, pure=True)(block, above, below, tolerance, width,
                                                         height, depth, first, end)
        done.append(da.from_delayed(rows, (end - first, width, depth), np.uint8))
        above = rows
    return back(da.concatenate(done, axis=0))


def gamma(arr, gamma, *, bytes_per_pixel=None):
    """tavrelo.gamma on a dask array."""
    return _points(tavrelo.gamma, arr, (gamma,), bytes_per_pixel)


def contrast(arr, contrast, *, bytes_per_pixel=None):
    """tavrelo.contrast on a dask array."""
    return _points(tavrelo.contrast, arr, (contrast,), bytes_per_pixel)


def brightness(arr, brightness, *, bytes_per_pixel=None):
    """tavrelo.brightness on a dask array."""
    return _points(tavrelo.brightness, arr, (brightness,), bytes_per_pixel)


def window(arr, slope, level, *, bytes_per_pixel=None):
    """tavrelo.window on a dask array."""
    return _points(tavrelo.window, arr, (slope, level), bytes_per_pixel)


def grayscale(arr, weighted=True, *, bytes_per_pixel=None):
    """tavrelo.grayscale on a dask array (2-byte pixels: one chunk only)."""
    return _points(tavrelo.grayscale, arr, (weighted,), bytes_per_pixel)


def mono_threshold(arr, threshold, *, bytes_per_pixel=None):
    """tavrelo.mono_threshold on a dask array."""
    return _points(tavrelo.mono_threshold, arr, (threshold,), bytes_per_pixel)


def copy_to_8bit(arr, *, bytes_per_pixel=None):
    """tavrelo.copy_to_8bit on a dask array: a (height, width) dask array, the
    final pixel's byte 0 (the library leaves it unwritten)."""
    return _points(tavrelo.copy_to_8bit, arr, (), bytes_per_pixel)


def basic_template(arr, *, bytes_per_pixel=None):
    """tavrelo.basic_template on a dask array."""
    pixels, back = _array(arr, bytes_per_pixel)
    _probe(tavrelo.basic_template, pixels.shape[2])
    return back(pixels.map_blocks(_whole_block, tavrelo.basic_template, (), pixels.shape[2],
                                  dtype=np.uint8))


def despeckle(arr, tolerance, *, bytes_per_pixel=None):
    """tavrelo.despeckle on a dask array: chunks of whole rows, one after the other."""
    return _despeckles(tavrelo.despeckle, arr, tolerance, bytes_per_pixel)


def despeckle_crude(arr, tolerance, *, bytes_per_pixel=None):
    """tavrelo.despeckle_crude on a dask array: chunks of whole rows, in parallel."""
    return _despeckles(tavrelo.despeckle_crude, arr, tolerance, bytes_per_pixel)


def _passes(passes):
    return 2 * max(tavrelo._int32(passes, "passes"), 0)


def sharpen(arr, passes=1, *, bytes_per_pixel=None):
    """tavrelo.sharpen on a dask array: halos of 2 rows and columns a pass."""
    return _wrapping(tavrelo.sharpen, arr, (passes,), _passes(passes), bytes_per_pixel)


def blur(arr, passes=1, *, bytes_per_pixel=None):
    """tavrelo.blur on a dask array: halos of 2 rows and columns a pass."""
    return _wrapping(tavrelo.blur, arr, (passes,), _passes(passes), bytes_per_pixel)


def _radius(window_size):
    size = tavrelo._int32(window_size, "window_size")
    return size // 2 if size >= 3 else 0


def median_filter(arr, window_size, *, bytes_per_pixel=None):
    """tavrelo.median_filter on a dask array: halos of the window's radius."""
    return _wrapping(tavrelo.median_filter, arr, (window_size,), _radius(window_size),
                     bytes_per_pixel)


def median_filter_8bit(arr, window_size, *, bytes_per_pixel=None):
    """tavrelo.median_filter_8bit on a dask array of one byte per pixel."""
    return _wrapping(tavrelo.median_filter_8bit, arr, (window_size,), _radius(window_size),
                     bytes_per_pixel)
