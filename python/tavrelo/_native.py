"""The bundled libraries through ctypes: libtavrelo.so, and the strip scheduler
libtavrelo_host.so over it, whose one call per operation says what became of
it (done, a refused depth with the library's text, no memory).

ctypes releases the GIL for the length of every call, and the scheduler
runs the whole call, on its threads, inside it. Nothing about a call is kept
after it: no Python code runs while the library works, so a signal handler
cannot take a call's depth warning to a later one.
"""
import ctypes
import os


class DepthError(ValueError):
    """The library refused the image's bytes per pixel; the image is unchanged.

    The message is the library's own text, e.g. "No support for 32-bit bitmap
    images... Exiting".
    """


_HERE = os.path.dirname(os.path.abspath(__file__))
# The library first: the scheduler needs it, and finds it loaded.
_lib = ctypes.CDLL(os.path.join(_HERE, "libtavrelo.so"))
_host = ctypes.CDLL(os.path.join(_HERE, "libtavrelo_host.so"))

_I = ctypes.c_int32
_P = ctypes.c_void_p
_host.tavreloHostRun.argtypes = (ctypes.c_char_p, ctypes.c_float, _I, _P, _P, _I, _I, _I, _I,
                                 ctypes.c_char_p, _I)
_host.tavreloHostRun.restype = ctypes.c_int
_host.tavreloHostDespeckleRows.argtypes = (ctypes.c_char_p, _P, _I, _I, _I, _I, _I, _I,
                                           ctypes.c_char_p, _I)
_host.tavreloHostDespeckleRows.restype = ctypes.c_int

DONE, DEPTH, NO_MEMORY, NO_MEMORY_PART = 0, 1, 2, 4


def _outcome(status, text, function, what):
    if status == DONE:
        return
    if status == DEPTH:
        raise DepthError(text.value.decode("utf-8", "replace"))
    if status in (NO_MEMORY, NO_MEMORY_PART):
        left = ("img holds some strips filtered and the other rows as they were"
                if status == NO_MEMORY_PART else "img is unchanged")
        raise MemoryError(f"{function}: not enough memory for {what}; {left}")
    raise RuntimeError(f"{function}: the scheduler answered {status}")


def run(function, pixels, width, height, bytes_per_pixel, threads, real=0.0, integer=0,
        target=None):
    """One library call through the scheduler on up to `threads` threads."""
    text = ctypes.create_string_buffer(128)
    status = _host.tavreloHostRun(function.encode(), real, integer, target, pixels, width, height,
                                  bytes_per_pixel, threads, text, len(text))
    _outcome(status, text, function,
             f"a {width} x {height} image of {bytes_per_pixel} bytes per pixel")


def despeckle_rows(function, rows, width, height, bytes_per_pixel, tolerance, first, end):
    """The despeckle band's bytes of rows first..end - 1, given rows first - 2 to end + 1."""
    text = ctypes.create_string_buffer(128)
    status = _host.tavreloHostDespeckleRows(function.encode(), rows, width, height,
                                            bytes_per_pixel, tolerance, first, end, text,
                                            len(text))
    _outcome(status, text, function, f"rows {first} to {end - 1} of a {width} pixels wide image")
