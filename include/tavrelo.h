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
 * Arguments outside the interface leave the buffer unchanged unless a
 * function's comment says otherwise: width or height below 1, an image of
 * 2^31 bytes or more (however large the product of the three sizes), a
 * negative bytesPerPixel (the depth warning where a function refuses every
 * depth below 2), a null buffer. No call reads or writes outside width *
 * height * bytesPerPixel bytes of its buffer, except where a comment names
 * the bytes it needs, and none has undefined behaviour for any arguments.
 * Functions that need a block of memory and cannot get one leave the
 * buffer unchanged.
 *
 * On 32-bit Windows the functions use the standard-call convention and are
 * exported by Tavrelo.dll under their decorated names only ("gfxGamma@20").
 * The 64-bit Windows Tavrelo.dll, in the one x86-64 convention, exports them
 * under their plain names only ("gfxGamma"), with the same ordinals.
 */
#ifndef TAVRELO_H
#define TAVRELO_H

#include <stddef.h>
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
 * Graphics session. gfxInit opens a 2 x 2, 32-bit off-screen surface without
 * a window, filled with opaque magenta 0xFFFF00FF, replacing any session
 * already open. gfxClose closes it and releases its memory (without a
 * session there is nothing to release); when standard output is a console
 * or terminal it is then set to 80 x 25 and cleared, and nothing is written
 * otherwise. No image operation uses the session. Call both from one thread
 * at a time.
 */
TAVRELO_API void TAVRELO_CALL gfxInit(void);
TAVRELO_API void TAVRELO_CALL gfxClose(void);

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
 * A null pixels returns at once. bytesPerPixel above 3 shows the depth warning "No support for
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

/*
 * Greyscale and threshold.
 *
 * gfxGrayscale replaces bytes 0, 1 and 2 of each pixel before the final one
 * (the only one on a one-pixel image) by one grey value: with weighted not
 * 0 the BT.601 sum 0.299 b0 + 0.587 b1 + 0.114 b2 (the doubles nearest
 * those decimals) rounded half to even, else (b0 + b1 + b2) / 3 truncated.
 * bytesPerPixel must be 2 or 3; any other value shows the depth warning
 * "Only 24-bit color images supported... Exiting" and changes nothing. With
 * 2 bytes per pixel each step reads the next pixel's byte 0 after the step
 * before rewrote it; a one-pixel image of 2 bytes per pixel is left as it
 * is. A null pixels returns at once.
 *
 * gfxMonoThreshold turns every byte before the final pixel (byte 0 alone on
 * a one-pixel image or with bytesPerPixel 0) into 255 or 0: with threshold
 * 0 or above, 255 where the byte is above the low 8 bits of threshold;
 * below 0, 255 where the byte is below the low 8 bits of -threshold. A null
 * pixels returns at once.
 */
TAVRELO_API void TAVRELO_CALL gfxGrayscale(uint8_t* pixels, int32_t width, int32_t height,
                                           int32_t bytesPerPixel, int32_t weighted);
TAVRELO_API void TAVRELO_CALL gfxMonoThreshold(uint8_t* pixels, int32_t width, int32_t height,
                                               int32_t bytesPerPixel, int32_t threshold);

/*
 * Channel copy and template pass.
 *
 * gfxCopyTo8Bit writes channel 0 of every pixel before the final one (the
 * only one on a one-pixel image) to target[0..], one byte per pixel, and
 * only reads pixels: target needs width * height - 1 bytes, at least 1.
 * bytesPerPixel 0 is taken as 3; below 2 shows the depth warning "Only
 * 16-bit and higher color images supported... Exiting" and writes nothing.
 * A null target or pixels returns at once.
 *
 * GFXBASICTEMPLATE keeps channels 0 and 2 of every pixel, halves channel 1
 * (shift right by one) and sets channels from 3 on to 0. reserved is never
 * read. A null pixels or bytesPerPixel below 1 changes nothing.
 */
TAVRELO_API void TAVRELO_CALL gfxCopyTo8Bit(uint8_t* target, uint8_t* pixels, int32_t width,
                                            int32_t height, int32_t bytesPerPixel);
TAVRELO_API void TAVRELO_CALL GFXBASICTEMPLATE(uint8_t* pixels, int32_t width, int32_t height,
                                               int32_t bytesPerPixel, int32_t reserved);

/*
 * Despeckle filters. Both visit the despeckle band: the byte offsets from
 * channel 0 of pixel (1, 1) to the second-to-last byte of row height - 3, in
 * increasing order, and find neighbours by plain byte distances (one pixel,
 * one row). tolerance acts clamped to 128..254.
 *
 * gfxDespeckle replaces a byte by the mean (truncated) of the same channel
 * of its eight neighbours when more than three of them differ from it by
 * more than the tolerance; neighbours already visited are read with their
 * new values. gfxDespeckleCrude replaces a byte by the mean of its four edge
 * neighbours, read as they were on entry, when it differs from their sum by
 * more than the tolerance.
 *
 * bytesPerPixel 1 to 3 is filtered, 0 is taken as 3, above 3 shows the
 * depth warning "No support for 32-bit bitmap images... Exiting" and changes
 * nothing. A null pixels returns at once. Images under 3 x 3 pixels, and a
 * negative bytesPerPixel, are left as they are. gfxDespeckleCrude keeps
 * two rows of entry values aside (the bytes of a whole entry copy); without
 * that memory the buffer is left as it is.
 */
TAVRELO_API void TAVRELO_CALL gfxDespeckle(uint8_t* pixels, int32_t width, int32_t height,
                                           int32_t bytesPerPixel, int32_t tolerance);
TAVRELO_API void TAVRELO_CALL gfxDespeckleCrude(uint8_t* pixels, int32_t width, int32_t height,
                                                int32_t bytesPerPixel, int32_t tolerance);

/*
 * Convolution filters: each pass replaces every pixel by a weighted sum over
 * its 5 x 5 neighbourhood, the image wrapping at its edges; the next pass
 * filters the result of the one before. Blur weighs the outer ring 1, the
 * inner ring 2 and the centre 16, over 48 (exact halves round down);
 * sharpen weighs the outer ring -1, the inner ring 2 and the centre 16,
 * over 16 (halves round to even, results clamped). Channels 0 to 2 are
 * filtered (0 and 1 with 2 bytes per pixel); channels from 3 on come back
 * as 0. passes of 0 or less, a null pixels or bytesPerPixel below 1 change
 * nothing; the passes end early once a pass changes no byte, since every
 * later one would find the same bytes. Each call needs memory for eight rows
 * of the image (less for images of fewer rows); without it the buffer is left
 * as it is.
 */
TAVRELO_API void TAVRELO_CALL gfxSharpen(uint8_t* pixels, int32_t width, int32_t height,
                                         int32_t bytesPerPixel, int32_t passes);
TAVRELO_API void TAVRELO_CALL gfxBlur(uint8_t* pixels, int32_t width, int32_t height,
                                      int32_t bytesPerPixel, int32_t passes);

/*
 * Median filters: each channel of every pixel becomes the T-th smallest of
 * that channel over the window of 2h + 1 by 2h + 1 pixels around it, h =
 * windowSize / 2 and T = windowSize * windowSize / 2 + 1 (the median for an
 * odd windowSize, below the middle for an even one); the image wraps at its
 * edges, as often as a large window needs, and every window position counts.
 * windowSize below 3 changes nothing. gfxMedianFilter filters 1, 2 or 3 bytes
 * per pixel (0 is taken as 3); above 3 it shows the depth warning "No
 * support for 32-bit bitmap images... Exiting" (before the window check) and
 * changes nothing. gfxMedianFilter8Bit filters one byte per pixel and shows
 * no warning. A null pixels returns at once. Each call needs memory that
 * depends on the window and the image: windowSize 3 four rows of the image;
 * 4 to 9 at most 3 h + 11 rows and 40 KiB; larger windows the
 * column histograms of a strip of the image (about 2 MiB, and 32 MiB at
 * most where one strip must hold every column) with 2 h + 2 rows of the
 * image where the window is short beside the image and the image fits one
 * strip, else a block of image size (alone, for the rare windows whose
 * histograms would take more). Without that memory the buffer is left as
 * it is.
 */
TAVRELO_API void TAVRELO_CALL gfxMedianFilter(uint8_t* pixels, int32_t width, int32_t height,
                                              int32_t bytesPerPixel, int32_t windowSize);
TAVRELO_API void TAVRELO_CALL gfxMedianFilter8Bit(uint8_t* pixels, int32_t width, int32_t height,
                                                  int32_t windowSize);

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

/*
 * A call that cannot get the memory it needs leaves the buffer unchanged
 * and, with a memory handler installed, calls it once on the calling
 * thread before it returns, with the size of the block it was refused.
 * None is installed at first: nothing is reported. Pass a null handler to
 * remove it.
 */
typedef void (*TavreloMemoryHandler)(size_t bytes, void* context);
TAVRELO_API void tavreloSetMemoryHandler(TavreloMemoryHandler handler,
                                         void* context);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVRELO_H */
