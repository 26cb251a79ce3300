/* A host program as a user of the installed library writes it: the header
 * and one call, nothing else (it is also linked without a C runtime). Exit
 * status 0 when the bytes are right, else 1 + the index of the first wrong
 * byte. */
#include <tavrelo.h>

int main(void) {
  /* Two pixels of 3 bytes: the first brightened and clamped, the final
   * pixel left as it was. */
  uint8_t pixels[6] = {10, 20, 250, 1, 2, 3};
  const uint8_t want[6] = {40, 50, 255, 1, 2, 3};
  gfxBrightness(30, pixels, 2, 1, 3);
  for (int i = 0; i < 6; ++i) {
    if (pixels[i] != want[i]) return 1 + i;
  }
  return 0;
}
