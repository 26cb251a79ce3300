/*
 * Wraps the included row code in plain functions, turning the run-time kernel into a template
 * argument.
 */
#include "convolve.h"

namespace tavrelo {
namespace base {
#include "convolve_rows.inc"
}  // namespace base

void vertical_sums_scalar(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3,
                          std::int16_t* v5) {
  base::vertical_sums(rows, bytes, v3, v5);
}

// Every kernel but Blur runs as Sharpen.
void convolve_row_scalar(Kernel k, const RowJob& job) {
  if (k == Kernel::Blur)
    base::row<Kernel::Blur>(job);
  else
    base::row<Kernel::Sharpen>(job);
}

}  // namespace tavrelo
