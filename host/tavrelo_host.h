/*
 * The strip scheduler for hosts that call C (the Python package, through
 * ctypes): each call runs the library on one image on up to `threads`
 * threads with the bytes of one call on the whole image, and says what
 * became of it in its result, so that nothing about a call outlives it.
 *
 * A process that uses this interface leaves the library's warning and
 * memory handlers to it: the depth warning of a call made through it is
 * not shown but returned, with its text, by that call; other calls of the
 * library in the process show it on standard error as the library does.
 * The threads are one pool for the process, shared by the calls of all its
 * threads and grown to the most any call asks for; a child made by fork
 * starts a pool of its own.
 */
#ifndef TAVRELO_HOST_H
#define TAVRELO_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TAVRELO_HOST_DONE = 0,
  TAVRELO_HOST_DEPTH = 1,     /* the library refused the depth: text holds its warning */
  TAVRELO_HOST_NO_MEMORY = 2, /* a block could not be had: the buffers are unchanged */
  TAVRELO_HOST_NO_SUCH_OPERATION = 3,
  TAVRELO_HOST_NO_MEMORY_PART = 4 /* the same, after some strips were filtered in place:
                                     each row is filtered or as it was */
};

/*
 * function: the library's name of an image operation ("gfxMedianFilter").
 * real: its real parameter (gamma, contrast, slope); integer: its integer
 * parameter (brightness, level, weighted, threshold, tolerance, passes,
 * windowSize); target: gfxCopyTo8Bit's output. threads: at most this many
 * threads, the calling one included (below 1 is taken as 1: the library
 * called once, on the calling thread). text: text_bytes bytes for the
 * warning's text, or null.
 */
int tavreloHostRun(const char* function, float real, int32_t integer, uint8_t* target,
                   uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                   int32_t threads, char* text, int32_t text_bytes);

/*
 * gfxDespeckle or gfxDespeckleCrude on rows [first, end) of an image of
 * `height` rows, given rows first - 2 to end + 1 (as far as the image
 * goes) from `rows` on: the rows above `first` with the values the whole
 * call leaves there (for gfxDespeckle), every other row as it was before.
 * For an image held in blocks of rows, block after block.
 */
int tavreloHostDespeckleRows(const char* function, uint8_t* rows, int32_t width, int32_t height,
                             int32_t bytesPerPixel, int32_t tolerance, int32_t first, int32_t end,
                             char* text, int32_t text_bytes);

#ifdef __cplusplus
}
#endif

#endif /* TAVRELO_HOST_H */
