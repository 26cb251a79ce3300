"""Every function against the plain reference's bytes on the C tests' random images."""
import numpy as np
import pytest

import tavrelo


def test_matches_reference(case):
    w, h, bpp = case["width"], case["height"], case["bytes_per_pixel"]
    source = np.frombuffer(bytes.fromhex(case["input"]), np.uint8)
    expected = np.frombuffer(bytes.fromhex(case["expected"]), np.uint8)
    function = getattr(tavrelo, case["op"])
    # The pixel as the last axis, and the same bytes as rows with the depth passed.
    pixel_axis = (h, w) if bpp == 1 else (h, w, bpp)
    for shape, depth in [(pixel_axis, {}), ((h, w * bpp), {"bytes_per_pixel": bpp})]:
        img = source.reshape(shape).copy()
        got = function(img, **case["args"], **depth)
        if function is tavrelo.copy_to_8bit:
            assert got.shape == (h, w)
            np.testing.assert_array_equal(img.ravel(), source)  # only read
        else:
            assert got is img
        np.testing.assert_array_equal(got.ravel(), expected, err_msg=f"shape {shape}")


def test_copy_to_8bit_into_a_given_target():
    img = np.arange(18, dtype=np.uint8).reshape(2, 3, 3)
    target = np.full((2, 3), 99, np.uint8)
    assert tavrelo.copy_to_8bit(img, target) is target
    assert target.ravel().tolist() == [0, 3, 6, 9, 12, 99]  # the final pixel is not written


@pytest.mark.parametrize("function, explicit", [
    (tavrelo.grayscale, (1,)), (tavrelo.sharpen, (1,)), (tavrelo.blur, (1,))])
def test_defaults(function, explicit):
    img = np.random.default_rng(5).integers(0, 256, (9, 11, 3), np.uint8)
    np.testing.assert_array_equal(function(img.copy()), function(img.copy(), *explicit))
