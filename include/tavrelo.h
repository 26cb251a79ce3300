/*
 * Tavrelo: in-place operations on a host's interleaved 8-bit pixels.
 *
 * Every image operation takes the address of the caller's pixel bytes with
 * the image's width, height and bytes per pixel, and rewrites those bytes
 * before it returns. Pixel (x, y) starts at byte y * width * bytesPerPixel +
 * x * bytesPerPixel; byte k of a pixel is channel k; rows have no padding.
 * Nothing is returned and nothing is kept between calls.
 *
 * The point operations walk the buffer with the "processing bound": offset 0
 * is always handled, and the walk goes on while the next offset is below
 * the offset of the final pixel, so the final pixel of an image of two or
 * more pixels keeps its bytes.
 *
 * Real parameters are single-precision values passed by address and only
 * read. Results are those of x87 extended arithmetic with rounding to
 * nearest, whatever floating-point state the calling thread is in; no call
 * changes that state.
 *
 * Arguments outside the interface (width or height below 1, an image of
 * 2^31 bytes or more, a negative bytesPerPixel) leave the buffer unchanged
 * unless a function's comment says otherwise. No call reads or writes
 * outside width * height * bytesPerPixel bytes of its buffer, except where a
 * comment names the bytes it needs.
 *
 * On 32-bit Windows the functions use the standard-call convention and are
 * exported by Tavrelo.dll under their decorated names only ("gfxGamma@20").
 */
#ifndef TAVRELO_H
#define TAVRELO_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#  define TAVRELO_CALL __stdcall
#else
#  define TAVRELO_CALL
#endif

#if defined(TAVRELO_BUILDING)
#  if defined(_WIN32)
     /* The module-definition file alone decides what the DLL exports. */
#    define TAVRELO_API
#  else
#    define TAVRELO_API __attribute__((visibility("default")))
#  endif
#elif defined(_WIN32) && !defined(TAVRELO_STATIC)
#  define TAVRELO_API __declspec(dllimport)
#else
#  define TAVRELO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Tone adjustments. Each byte's new value depends only on its old value.
 *
 * gfxGamma, gfxContrast and gfxBrightness are per-pixel: at each offset of
 * the walk they rewrite bytes 0, 1 and 2 of the pixel there. With 2 bytes
 * per pixel the third byte is channel 0 of the next pixel, which is then
 * rewritten again by the next step. With 1 byte per pixel each byte before
 * the final one is rewritten once (byte 0 alone on a one-pixel image), and a
 * one-pixel image of 2 bytes per pixel has its two bytes rewritten: nothing
 * past the image is touched. gfxWindow is per-byte: it rewrites every byte
 * before the final pixel (byte 0 alone on a one-pixel image).
 *
 * A null pixels returns at once (not for gfxBrightness, which needs a valid
 * address). bytesPerPixel above 3 shows the depth warning "No support for
 * 32-bit bitmap images... Exiting" and changes nothing (not for
 * gfxBrightness, which accepts any depth); 0 is taken as 3, except by
 * gfxBrightness, which then rewrites bytes 0 to 2 once and needs a buffer of
 * at least three bytes.
 */

/* v -> 255 * (v / 255) ^ (1 / gamma), rounded half to even, low 8 bits. */
TAVRELO_API void TAVRELO_CALL gfxGamma(const float* gamma, uint8_t* pixels,
                                       int32_t width, int32_t height,
                                       int32_t bytesPerPixel);
/* v -> (v - 128) * contrast + 128, rounded half to even, clamped. */
TAVRELO_API void TAVRELO_CALL gfxContrast(const float* contrast, uint8_t* pixels,
                                          int32_t width, int32_t height,
                                          int32_t bytesPerPixel);
/* v -> v + brightness (32-bit wrapping sum), clamped. */
TAVRELO_API void TAVRELO_CALL gfxBrightness(int32_t brightness, uint8_t* pixels,
                                            int32_t width, int32_t height,
                                            int32_t bytesPerPixel);
/* v -> ((v - 128) * slope + level) + 128, rounded half to even, clamped. */
TAVRELO_API void TAVRELO_CALL gfxWindow(const float* slope, int32_t level,
                                        uint8_t* pixels, int32_t width,
                                        int32_t height, int32_t bytesPerPixel);

#if !defined(_WIN32)
/*
 * Linux has no message box: the depth warning goes to the installed handler,
 * or, with none installed, to standard error as one line "Error: <text>".
 * The handler may be called on any thread that calls an operation. Pass a
 * null handler to restore the default.
 */
typedef void (*TavreloWarningHandler)(const char* caption, const char* text,
                                      void* context);
TAVRELO_API void tavreloSetWarningHandler(TavreloWarningHandler handler,
                                          void* context);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVRELO_H */
