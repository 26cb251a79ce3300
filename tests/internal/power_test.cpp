// The power function against MPFR's correctly rounded one, and the gamma
// tables of the library against bytes derived from MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "../../src/frame/fpu.h"
#include "../../src/frame/power.h"
#include "../support/gamma_grid.h"
#include "../support/gamma_tables.h"
#include "../support/reference.h"

namespace {

// The double nearest x^e, subnormals included, from MPFR.
double mpfr_power(double x, double e) {
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t mx, me, r;
  mpfr_inits2(53, mx, me, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_set_d(me, e, MPFR_RNDN);
  int t = mpfr_pow(r, mx, me, MPFR_RNDN);
  t = mpfr_subnormalize(r, t, MPFR_RNDN);
  double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(mx, me, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(Power, ByteRatioIsTheNearestDouble) {
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(tavrelo::byte_ratio(v), v / 255.0) << v;
}

TEST(Power, CorrectlyRoundedOverTheGammaGrid) {
  const auto grid = test::gamma_grid();
  ASSERT_GE(grid.size(), 1000u);
  int checked = 0;
  for (float g : grid) {
    const float e = static_cast<float>(1.0 / static_cast<double>(g));
    for (unsigned v = 0; v < 256; ++v) {
      const double x = v / 255.0;
      double got;
      {
        tavrelo::FpuGuard guard;
        got = tavrelo::byte_power(v, e);
      }
      const double want = mpfr_power(x, e);
      ASSERT_TRUE(same(got, want)) << "x=" << v << "/255 e=" << std::hexfloat << e << " got "
                                   << got << " want " << want;
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(grid.size()) * 256);
}

TEST(Power, SubnormalOverflowAndSpecialValues) {
  // 1/255 to about 134 is subnormal, to -128.1 overflows; 254/255 to a
  // million underflows to 0; and the special exponents.
  const double inf = INFINITY;
  struct Case {
    unsigned v;
    double e;
  } cases[] = {{1, 128.0},   {1, 133.9},  {1, 134.0},   {1, 134.31}, {1, 134.5},  {1, 135},
               {3, 150.5},   {1, -128.0}, {1, -128.09}, {1, -128.1}, {1, -128.2}, {254, 1e6},
               {254, -1e6},  {128, -1022}, {128, -1025}, {200, 0.5}, {64, 2},     {0, 2},
               {0, -2},      {0, 0},      {255, NAN},   {100, NAN},  {100, inf},  {100, -inf},
               {255, -inf}, {0, inf}, {0, -inf}};
  for (const Case& c : cases) {
    double got;
    {
      tavrelo::FpuGuard guard;
      got = tavrelo::byte_power(c.v, c.e);
    }
    EXPECT_TRUE(same(got, mpfr_power(c.v / 255.0, c.e))) << c.v << "/255 ^ " << c.e;
  }
}

// The bytes of every grid table from MPFR's power, the extended product by
// 255 and round half to even, against the library.
TEST(Power, GammaTablesFromMpfr) {
  const auto grid = test::gamma_grid();
  const auto tables = test::gamma_tables(grid);
  for (std::size_t k = 0; k < grid.size(); ++k) {
    const float e = static_cast<float>(1.0 / static_cast<double>(grid[k]));
    for (unsigned v = 0; v < 256; ++v) {
      const double p = mpfr_power(v / 255.0, e);
      const auto want = static_cast<std::uint8_t>(
          static_cast<std::uint32_t>(ref::to_int32(static_cast<long double>(p) * 255.0L)) & 0xFF);
      ASSERT_EQ(tables[256 * k + v], want) << "gamma " << grid[k] << " byte " << v;
    }
  }
  std::printf("gamma grid fingerprint 0x%016llx\n",
              static_cast<unsigned long long>(test::fnv1a(tables)));
}

}  // namespace
