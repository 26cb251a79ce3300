"""The bundled libtavrelo.so through ctypes, and its depth warning as an exception.

ctypes releases the GIL for the length of every library call, so threads
that filter different images run at once.
"""
import ctypes
import os
import threading


class DepthError(ValueError):
    """The library refused the image's bytes per pixel; the image is unchanged.

    The message is the library's own text, e.g. "No support for 32-bit bitmap
    images... Exiting".
    """


_lib = ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(__file__)), "libtavrelo.so"))

_P = ctypes.c_void_p
_I = ctypes.c_int32
_F = ctypes.POINTER(ctypes.c_float)
_SIGNATURES = {
    "gfxGamma": (_F, _P, _I, _I, _I),
    "gfxContrast": (_F, _P, _I, _I, _I),
    "gfxBrightness": (_I, _P, _I, _I, _I),
    "gfxWindow": (_F, _I, _P, _I, _I, _I),
    "gfxGrayscale": (_P, _I, _I, _I, _I),
    "gfxMonoThreshold": (_P, _I, _I, _I, _I),
    "gfxCopyTo8Bit": (_P, _P, _I, _I, _I),
    "GFXBASICTEMPLATE": (_P, _I, _I, _I, _I),
    "gfxDespeckle": (_P, _I, _I, _I, _I),
    "gfxDespeckleCrude": (_P, _I, _I, _I, _I),
    "gfxSharpen": (_P, _I, _I, _I, _I),
    "gfxBlur": (_P, _I, _I, _I, _I),
    "gfxMedianFilter": (_P, _I, _I, _I, _I),
    "gfxMedianFilter8Bit": (_P, _I, _I, _I),
}
functions = {}
for _name, _args in _SIGNATURES.items():
    _f = getattr(_lib, _name)
    _f.argtypes = _args
    _f.restype = None
    functions[_name] = _f

# The handler is process-wide, but the library calls it on the thread whose
# call shows the warning: a per-thread slot hands it to that call alone.
_pending = threading.local()
_Handler = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)


def _on_warning(caption, text, context):
    _pending.text = (text or b"").decode("utf-8", "replace")


_handler = _Handler(_on_warning)  # kept referenced for the life of the process
_lib.tavreloSetWarningHandler.argtypes = (_Handler, ctypes.c_void_p)
_lib.tavreloSetWarningHandler.restype = None
_lib.tavreloSetWarningHandler(_handler, None)


def call(function, *args):
    """Calls a library function; raises DepthError if it showed the depth warning."""
    function(*args)
    text = _pending.__dict__.pop("text", None)
    if text is not None:
        raise DepthError(text)


def real(value):
    """A single-precision real passed by address, as the library takes it."""
    return ctypes.byref(ctypes.c_float(value))
