/*
 * Compiles the shared row kernels in namespace base and forwards two scalar entry points to them.
 */
#include "median.h"

namespace tavrelo {
namespace base {
#include "median_rows.inc"
}  // namespace base

void sort_columns_scalar(const Median3Job& job) { base::sort_columns(job); }
void median3_row_scalar(const Median3Job& job) { base::median3_row(job); }

}  // namespace tavrelo
