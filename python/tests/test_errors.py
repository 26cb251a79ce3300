"""Bad arguments raise before the library is called; refused depths raise DepthError."""
import re

import numpy as np
import pytest

import tavrelo

NO_32_BIT = "No support for 32-bit bitmap images... Exiting"
ONLY_24_BIT = "Only 24-bit color images supported... Exiting"
ONLY_16_BIT = "Only 16-bit and higher color images supported... Exiting"


def image(*shape):
    return np.random.default_rng(sum(shape)).integers(0, 256, shape, np.uint8)


def read_only(*shape):
    a = image(*shape)
    a.flags.writeable = False
    return a


def huge():
    try:
        return np.zeros((2**15, 2**16), np.uint8)  # 2**31 bytes, never touched
    except MemoryError:
        pytest.skip("no address space for a 2 GiB array")


# (name, call on an image, exception, text naming the argument)
BAD_CALLS = [
    ("list", lambda a: tavrelo.gamma(a.tolist(), 2.2), TypeError, "img must be a numpy.ndarray"),
    ("dtype", lambda a: tavrelo.blur(a.astype(np.uint16)), TypeError, "img must have dtype uint8"),
    ("one axis", lambda a: tavrelo.blur(a.ravel()), ValueError, "img must have 2 dimensions"),
    ("four axes", lambda a: tavrelo.blur(a[None]), ValueError, "img must have 2 dimensions"),
    ("empty", lambda a: tavrelo.blur(a[:0]), ValueError, "img is empty"),
    ("strided", lambda a: tavrelo.blur(a[:, ::2]), ValueError, "img must be C-contiguous"),
    ("fortran", lambda a: tavrelo.blur(np.asfortranarray(a)), ValueError, "C-contiguous"),
    ("read-only", lambda a: tavrelo.blur(read_only(4, 8, 3)), ValueError, "img is read-only"),
    ("2**31 bytes", lambda a: tavrelo.blur(huge()), ValueError, "img has 2147483648 bytes"),
    ("depth 0", lambda a: tavrelo.blur(a, bytes_per_pixel=0), ValueError, "bytes_per_pixel"),
    ("depth not dividing", lambda a: tavrelo.blur(a, bytes_per_pixel=5), ValueError,
     "bytes_per_pixel 5 does not divide the 24 bytes"),
    ("depth real", lambda a: tavrelo.blur(a, bytes_per_pixel=3.0), TypeError, "bytes_per_pixel"),
    ("real as text", lambda a: tavrelo.gamma(a, "2.2"), TypeError, "gamma must be a real"),
    ("real too large", lambda a: tavrelo.contrast(a, 3.5e38), ValueError, "contrast must be in"),
    ("real beyond doubles", lambda a: tavrelo.window(a, -10**400, 0), ValueError, "slope"),
    ("integer as real", lambda a: tavrelo.brightness(a, 1.5), TypeError, "brightness"),
    ("integer too large", lambda a: tavrelo.brightness(a, 2**31), ValueError,
     "brightness must be in -2147483648 to 2147483647"),
    ("integer too small", lambda a: tavrelo.window(a, 1.0, -2**31 - 1), ValueError, "level"),
    ("weighted", lambda a: tavrelo.grayscale(a, "yes"), TypeError, "weighted"),
    ("threshold", lambda a: tavrelo.mono_threshold(a, None), TypeError, "threshold"),
    ("tolerance", lambda a: tavrelo.despeckle(a, 2**40), ValueError, "tolerance"),
    ("passes", lambda a: tavrelo.sharpen(a, 2.0), TypeError, "passes"),
    ("window_size", lambda a: tavrelo.median_filter(a, 2**32), ValueError, "window_size"),
    ("integer 0-d real", lambda a: tavrelo.brightness(a, np.array(2.5)), TypeError,
     "brightness must be an integer, not float64"),
    ("real of one axis", lambda a: tavrelo.gamma(a, np.array([2.2])), TypeError,
     "gamma must be a real number, not ndarray"),
    ("threads 0", lambda a: tavrelo.blur(a, threads=0), ValueError,
     "threads must be an integer of 1 or more"),
    ("threads real", lambda a: tavrelo.median_filter(a, 3, threads=2.0), ValueError, "threads"),
    ("threads text", lambda a: tavrelo.gamma(a, 2.2, threads="4"), ValueError, "threads"),
    ("8-bit median of RGB", lambda a: tavrelo.median_filter_8bit(a, 3), ValueError,
     "bytes_per_pixel=1"),
    ("target dtype", lambda a: tavrelo.copy_to_8bit(a, np.zeros((4, 8))), TypeError,
     "target must have dtype uint8"),
    ("target size", lambda a: tavrelo.copy_to_8bit(a, np.zeros((4, 7), np.uint8)), ValueError,
     "target must hold one byte per pixel of img: shape (4, 8), not (4, 7)"),
    ("target shape", lambda a: tavrelo.copy_to_8bit(a, np.zeros((8, 4), np.uint8)), ValueError,
     "shape (4, 8), not (8, 4)"),
    ("target read-only", lambda a: tavrelo.copy_to_8bit(a, read_only(4, 8)), ValueError,
     "target is read-only"),
    ("target overlaps", lambda a: tavrelo.copy_to_8bit(a, a.reshape(-1)[:32].reshape(4, 8)),
     ValueError, "target overlaps img"),
]


@pytest.mark.parametrize("call, error, text", [c[1:] for c in BAD_CALLS],
                         ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments(call, error, text):
    a = image(4, 8, 3)
    before = a.copy()
    with pytest.raises(error, match=re.escape(text)):
        call(a)
    np.testing.assert_array_equal(a, before)


# NumPy's booleans, scalars and 0-d arrays as the Python values they hold.
NUMPY_VALUES = [
    (tavrelo.grayscale, (np.True_,), (True,), {}),
    (tavrelo.grayscale, (np.array(False),), (0,), {}),
    (tavrelo.brightness, (np.array(-20),), (-20,), {}),
    (tavrelo.gamma, (np.array(2.2),), (2.2,), {}),
    (tavrelo.window, (np.float32(1.5), np.array(np.int16(7))), (1.5, 7), {}),
    (tavrelo.median_filter, (np.array(5, np.uint8),), (5,), {"threads": np.array(2)}),
    (tavrelo.sharpen, (np.int64(2),), (2,), {"bytes_per_pixel": np.array(3), "threads": np.int8(3)}),
]


@pytest.mark.parametrize("function, numpy_args, python_args, options", NUMPY_VALUES)
def test_numpy_values(function, numpy_args, python_args, options):
    a = image(6, 9, 3)
    want = function(a.copy(), *python_args)
    np.testing.assert_array_equal(function(a.copy(), *numpy_args, **options), want)


# (function, shape, parameters, the library's text)
REFUSED = [
    (tavrelo.gamma, (2, 2, 4), (2.2,), NO_32_BIT),
    (tavrelo.contrast, (2, 3, 5), (1.5,), NO_32_BIT),
    (tavrelo.window, (2, 2, 4), (1.5, 0), NO_32_BIT),
    (tavrelo.despeckle, (4, 4, 4), (128,), NO_32_BIT),
    (tavrelo.despeckle_crude, (4, 4, 4), (128,), NO_32_BIT),
    (tavrelo.median_filter, (3, 3, 4), (3,), NO_32_BIT),
    (tavrelo.grayscale, (3, 3), (), ONLY_24_BIT),
    (tavrelo.grayscale, (3, 3, 4), (), ONLY_24_BIT),
    (tavrelo.copy_to_8bit, (3, 3), (), ONLY_16_BIT),
]


@pytest.mark.parametrize("function, shape, params, text", REFUSED)
def test_refused_depth(function, shape, params, text):
    a = image(*shape)
    before = a.copy()
    with pytest.raises(tavrelo.DepthError) as raised:
        function(a, *params)
    assert str(raised.value) == text
    assert isinstance(raised.value, ValueError)
    np.testing.assert_array_equal(a, before)
    function(image(3, 3, 3), *params)  # the warning does not outlive its call
