"""Tavrelo's exact image operations on NumPy arrays, in place.

Every function takes ``img``, a C-contiguous, writeable ``uint8`` array of
shape (height, width) for one byte per pixel or (height, width, channels),
rewrites its bytes with the library's function and returns it: the bytes
are those of the C library (libtavrelo.so, bundled with the package).
Channel k is byte k of a pixel, so Pillow's RGB arrays give the library
R, G, B as channels 0, 1, 2.

``bytes_per_pixel=`` passes another depth for arrays whose last axis is not
the pixel, as a host would pass it: the rows of ``img`` along its first axis
are then read as pixels of that many bytes (an array of shape (h, 3 w) with
``bytes_per_pixel=3`` is an RGB image w pixels wide).

A wrong array (dtype, dimensions, empty, not contiguous, read-only), an
image of 2**31 bytes or more, or a parameter outside the ranges given below
raises TypeError or ValueError naming the argument, before the library is
called: nothing is ever copied behind the caller's back. A depth the
library refuses raises DepthError with its text, in the thread whose call
it was, and leaves the image unchanged.

As in the library, the point operations (gamma, contrast, brightness,
window, grayscale, mono_threshold, copy_to_8bit) leave the final pixel of
an image of two or more pixels as it was; gamma, contrast and brightness
rewrite bytes 0 to 2 at each pixel, so with 2 bytes per pixel the third is
channel 0 of the next pixel, rewritten again by the next step.

``threads=`` is how many threads one call may use (the calling thread
included), every function's last argument. The default, None, is as many
as the process may run on (``os.sched_getaffinity``), as OpenCV's functions
do: one large image gets every core. The scheduler splits an image into
strips only where that gives the same bytes as one whole call and only where
the image is large enough to gain from it; ``threads=1`` calls the library
once, on the calling thread. Calls from many threads share one pool of
threads, so a thread pool of callers does not multiply them. A call that
cannot get its memory raises MemoryError and leaves the image unchanged (a
call split in place and refused its memory half-way says so in the error:
each row is then filtered or as it was).

Each call releases the GIL for its whole length, so a thread pool over many
images runs on as many cores too. ``tavrelo.dask`` applies the functions to
dask arrays, chunk by chunk, with the same bytes.
"""
import math
import numbers
import os

import numpy as np

from . import _native
from ._version import __version__  # written into the wheel by its build backend
from ._native import DepthError

__all__ = ["DepthError", "gamma", "contrast", "brightness", "window", "grayscale",
           "mono_threshold", "copy_to_8bit", "basic_template", "despeckle", "despeckle_crude",
           "sharpen", "blur", "median_filter", "median_filter_8bit"]

_REAL_MAX = 3.4028234663852886e38  # the largest single-precision value
_INT32_MIN, _INT32_MAX = -2**31, 2**31 - 1
_IMAGE_BYTES = 2**31  # images of this many bytes or more are outside the interface


def _buffer(a, name):
    if not isinstance(a, np.ndarray):
        raise TypeError(f"{name} must be a numpy.ndarray, not {type(a).__name__}")
    if a.dtype != np.uint8:
        raise TypeError(f"{name} must have dtype uint8, not {a.dtype}")
    if a.size == 0:
        raise ValueError(f"{name} is empty (shape {a.shape})")
    if not a.flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous (np.ascontiguousarray makes a copy)")
    if not a.flags.writeable:
        raise ValueError(f"{name} is read-only")
    if a.nbytes >= _IMAGE_BYTES:
        raise ValueError(f"{name} has {a.nbytes} bytes: the library takes images of fewer "
                         f"than 2**31 bytes")


def _image(img, bytes_per_pixel):
    """(width, height, bytes per pixel) of img, checked."""
    _buffer(img, "img")
    if img.ndim not in (2, 3):
        raise ValueError(f"img must have 2 dimensions (height, width) or 3 (height, width, "
                         f"channels), not {img.ndim}")
    height = img.shape[0]
    row = img.size // height
    if bytes_per_pixel is None:
        depth = 1 if img.ndim == 2 else img.shape[2]
    else:
        depth = _int32(bytes_per_pixel, "bytes_per_pixel")
        if depth < 1:
            raise ValueError(f"bytes_per_pixel must be at least 1, not {depth}")
        if row % depth:
            raise ValueError(f"bytes_per_pixel {depth} does not divide the {row} bytes of a "
                             f"row of img")
    return row // depth, height, depth


def _scalar(value):
    """NumPy's 0-d arrays and booleans as the Python values they hold."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, np.bool_):
        value = bool(value)
    return value


def _int32(value, name):
    value = _scalar(value)
    if not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = int(value)
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise ValueError(f"{name} must be in -2147483648 to 2147483647, not {value}")
    return value


def _real(value, name):
    value = _scalar(value)
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        real = float(value)
    except OverflowError:  # an integer beyond every double
        raise ValueError(f"{name} must be in -3.402823466e+38 to 3.402823466e+38") from None
    # NaN and the infinities go to the library as they are.
    if math.isfinite(real) and abs(real) > _REAL_MAX:
        raise ValueError(f"{name} must be in -3.402823466e+38 to 3.402823466e+38, not {real}")
    return real


def _threads(threads):
    """How many threads a call may use: None is every processor the process may run on."""
    if threads is None:
        return len(os.sched_getaffinity(0))
    value = _scalar(threads)
    if not isinstance(value, numbers.Integral) or int(value) < 1:
        raise ValueError(f"threads must be an integer of 1 or more (or None for one per "
                         f"processor), not {threads!r}")
    return min(int(value), _INT32_MAX)


def _run(function, img, w, h, bpp, threads, **args):
    _native.run(function, img.ctypes.data, w, h, bpp, _threads(threads), **args)
    return img


def gamma(img, gamma, *, bytes_per_pixel=None, threads=None):
    """Power law v -> 255 (v/255)^(1/gamma), in place (gfxGamma).

    gamma: real, -3.402823466e+38 to 3.402823466e+38 (NaN and infinities
    are taken as they come); above 1 brightens. Rounded half to even, low
    8 bits, on bytes 0 to 2 of each pixel. Depth 1 to 3; above 3 raises
    DepthError. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxGamma", img, w, h, bpp, threads, real=_real(gamma, "gamma"))


def contrast(img, contrast, *, bytes_per_pixel=None, threads=None):
    """Scales each byte's distance from mid-grey 128, in place (gfxContrast).

    contrast: factor, real, -3.402823466e+38 to 3.402823466e+38 (NaN and
    infinities are taken as they come); 1 keeps, 0 gives flat grey.
    v -> (v - 128) contrast + 128, rounded half to even, clamped to 0..255,
    on bytes 0 to 2 of each pixel. Depth 1 to 3; above 3 raises DepthError.
    Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxContrast", img, w, h, bpp, threads, real=_real(contrast, "contrast"))


def brightness(img, brightness, *, bytes_per_pixel=None, threads=None):
    """Adds an offset to each byte, clamped to 0..255, in place (gfxBrightness).

    brightness: offset added to every byte, integer, -2147483648 to
    2147483647. Bytes 0 to 2 of each pixel, any depth. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxBrightness", img, w, h, bpp, threads,
                integer=_int32(brightness, "brightness"))


def window(img, slope, level, *, bytes_per_pixel=None, threads=None):
    """Slope about mid-grey and an offset, rounded once, in place (gfxWindow).

    slope: factor about mid-grey 128, real, -3.402823466e+38 to
    3.402823466e+38 (NaN and infinities are taken as they come).
    level: offset added after the slope, integer, -2147483648 to 2147483647.
    v -> ((v - 128) slope + level) + 128, rounded half to even, clamped, on
    every byte. Depth 1 to 3; above 3 raises DepthError. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    slope = _real(slope, "slope")
    return _run("gfxWindow", img, w, h, bpp, threads, real=slope, integer=_int32(level, "level"))


def grayscale(img, weighted=True, *, bytes_per_pixel=None, threads=None):
    """Grey from channels 0 to 2 into channels 0 to 2, in place (gfxGrayscale).

    weighted: integer (or bool), -2147483648 to 2147483647; 0 for the plain
    average (b0 + b1 + b2) / 3 truncated, else the BT.601 weights
    0.299 b0 + 0.587 b1 + 0.114 b2 rounded half to even. Depth 2 or 3;
    any other raises DepthError. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxGrayscale", img, w, h, bpp, threads, integer=_int32(weighted, "weighted"))


def mono_threshold(img, threshold, *, bytes_per_pixel=None, threads=None):
    """Each byte to 0 or 255 against a threshold, in place (gfxMonoThreshold).

    threshold: integer, -2147483648 to 2147483647; 0..255: 255 above it;
    negative: 255 below -threshold (the low 8 bits act). Any depth.
    Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxMonoThreshold", img, w, h, bpp, threads,
                integer=_int32(threshold, "threshold"))


def copy_to_8bit(img, target=None, *, bytes_per_pixel=None, threads=None):
    """Channel 0 into a one-channel image (gfxCopyTo8Bit); img is only read.

    target: a C-contiguous, writeable uint8 array of height x width bytes,
    shape (height, width), not overlapping img; None allocates one of
    zeros. Every pixel before the final one (the only one of a one-pixel
    image) is written. Depth 2 or more; 1 raises DepthError.
    Returns target.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    if target is None:
        target = np.zeros((h, w), np.uint8)
    else:
        _buffer(target, "target")
        if target.shape != (h, w):
            raise ValueError(f"target must hold one byte per pixel of img: shape ({h}, {w}), "
                             f"not {target.shape}")
        if np.may_share_memory(target, img):
            raise ValueError("target overlaps img")
    _run("gfxCopyTo8Bit", img, w, h, bpp, threads, target=target.ctypes.data)
    return target


def basic_template(img, *, bytes_per_pixel=None, threads=None):
    """Halves channel 1 and clears channels from 3 on, in place (GFXBASICTEMPLATE).

    Channels 0 and 2 are kept. Any depth. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("GFXBASICTEMPLATE", img, w, h, bpp, threads)


def despeckle(img, tolerance, *, bytes_per_pixel=None, threads=None):
    """Replaces bytes far from most of their 8 neighbours by their mean, in place (gfxDespeckle).

    tolerance: difference limit, integer, -2147483648 to 2147483647; acts
    as 128..254. A byte becomes the truncated mean of its 8 neighbours'
    same channel when more than 3 of them differ from it by more than that;
    neighbours already visited count with their new values. Images under
    3 x 3 pixels are kept. Depth 1 to 3; above 3 raises DepthError.
    Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxDespeckle", img, w, h, bpp, threads, integer=_int32(tolerance, "tolerance"))


def despeckle_crude(img, tolerance, *, bytes_per_pixel=None, threads=None):
    """Replaces bytes far from the sum of their 4 neighbours by their mean, in place (gfxDespeckleCrude).

    tolerance: difference limit, integer, -2147483648 to 2147483647; acts
    as 128..254. The neighbours are read as they were on entry. Images
    under 3 x 3 pixels are kept. Depth 1 to 3; above 3 raises DepthError.
    Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxDespeckleCrude", img, w, h, bpp, threads,
                integer=_int32(tolerance, "tolerance"))


def sharpen(img, passes=1, *, bytes_per_pixel=None, threads=None):
    """5 x 5 sharpen, wrapping at the edges, in place (gfxSharpen).

    passes: times the filter is applied, integer, -2147483648 to
    2147483647; 0 or less keeps. Weights: outer ring -1, inner ring 2,
    centre 16, over 16; halves round to even, results are clamped. Filters
    channels 0 to 2 (0 and 1 of 2-byte pixels); channels from 3 on come
    back as 0. Any depth. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxSharpen", img, w, h, bpp, threads, integer=_int32(passes, "passes"))


def blur(img, passes=1, *, bytes_per_pixel=None, threads=None):
    """5 x 5 blur, wrapping at the edges, in place (gfxBlur).

    passes: times the filter is applied, integer, -2147483648 to
    2147483647; 0 or less keeps. Weights: outer ring 1, inner ring 2,
    centre 16, over 48; exact halves round down. Like sharpen, filters
    channels 0 to 2 and clears the channels from 3 on. Any depth.
    Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxBlur", img, w, h, bpp, threads, integer=_int32(passes, "passes"))


def median_filter(img, window_size, *, bytes_per_pixel=None, threads=None):
    """Median of each channel over a square window, wrapping at the edges, in place (gfxMedianFilter).

    window_size: side of the window, integer, -2147483648 to 2147483647;
    below 3 keeps (an even side takes the value just below the middle).
    Depth 1 to 3; above 3 raises DepthError. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    return _run("gfxMedianFilter", img, w, h, bpp, threads,
                integer=_int32(window_size, "window_size"))


def median_filter_8bit(img, window_size, *, bytes_per_pixel=None, threads=None):
    """Median of one-byte pixels over a square window, in place (gfxMedianFilter8Bit).

    window_size: side of the window, integer, -2147483648 to 2147483647;
    below 3 keeps. img must have one byte per pixel: shape (height, width)
    or (height, width, 1); bytes_per_pixel=1 filters the bytes of any
    other array as one wide grey image. Returns img.
    """
    w, h, bpp = _image(img, bytes_per_pixel)
    if bpp != 1:
        raise ValueError(f"median_filter_8bit takes one byte per pixel, img has {bpp} (pass "
                         f"bytes_per_pixel=1 to filter its bytes as one wide grey image)")
    return _run("gfxMedianFilter8Bit", img, w, h, 1, threads,
                integer=_int32(window_size, "window_size"))
