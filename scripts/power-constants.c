/* Prints the extended-precision constants of src/frame/power.cpp from MPFR:
 * ln v for v = 1..255 and 1/n!, each as the nearest 64-bit-significand value
 * plus the nearest one to the remainder.
 *   cc scripts/power-constants.c -lmpfr -lgmp && ./a.out
 */
#include <mpfr.h>
#include <stdio.h>

static void print_pair(mpfr_t a) {
  mpfr_t h, r;
  mpfr_init2(h, 64);
  mpfr_init2(r, 400);
  mpfr_set(h, a, MPFR_RNDN);
  long double hi = mpfr_get_ld(h, MPFR_RNDN);
  mpfr_sub(r, a, h, MPFR_RNDN);
  mpfr_set(h, r, MPFR_RNDN);
  printf("    {%LaL, %LaL},\n", hi, mpfr_get_ld(h, MPFR_RNDN));
  mpfr_clears(h, r, (mpfr_ptr)0);
}

int main(void) {
  mpfr_t a;
  mpfr_init2(a, 400);
  printf("// ln v for v = 0..255 (entry 0 unused)\n{\n    {0, 0},\n");
  for (int v = 1; v <= 255; ++v) {
    mpfr_set_ui(a, v, MPFR_RNDN);
    mpfr_log(a, a, MPFR_RNDN);
    print_pair(a);
  }
  printf("}\n// 1/n! for n = 0..24\n{\n");
  for (int n = 0; n <= 24; ++n) {
    mpfr_fac_ui(a, n, MPFR_RNDN);
    mpfr_ui_div(a, 1, a, MPFR_RNDN);
    print_pair(a);
  }
  printf("}\n// ln 2 in three pieces\n");
  mpfr_const_log2(a, MPFR_RNDN);
  for (int i = 0; i < 3; ++i) {
    mpfr_t h;
    mpfr_init2(h, 64);
    mpfr_set(h, a, MPFR_RNDN);
    printf("%La\n", mpfr_get_ld(h, MPFR_RNDN));
    mpfr_sub(a, a, h, MPFR_RNDN);
    mpfr_clear(h);
  }
  mpfr_clear(a);
  return 0;
}
