// How a family's entry list becomes its table. A family header lists its
// kernels once, as
//   #define TAVRELO_POINT_ENTRIES(X, level) X(level, name, result, (parameters)) ...
// and from that list come its table row type (one field per entry), the
// declarations of every level's kernels (in `<level>::own`) and every
// level's row. A level's file defines its own kernels as `own::name`, takes
// a lower level's with a using-declaration in its own namespace (`using
// sse2::add_clamped;`), which names that level's kernel or what that level
// took in turn, and ends with the family's row macro, so that its row holds
// exactly the kernels it names. The file that assembles the whole table
// (dispatch.cpp) takes the rows of every family.
#pragma once

#include "dispatch.h"

#define TAVRELO_ENTRY_FIELD(level, name, result, parameters) result(*name) parameters;
#define TAVRELO_ENTRY_DECLARE(level, name, result, parameters) result name parameters;
#define TAVRELO_ENTRY_ROW(level, name, result, parameters) level::name,

// In every level's namespace: the declarations of its own kernels, and of
// its row `row` of type `Table`. The own kernels are found by qualified
// names (`avx2::apply_table`) unless the level takes another's.
#define TAVRELO_LEVEL_DECLARATIONS(level, ENTRIES, Table, row) \
  namespace level {                                            \
  namespace own {                                              \
  ENTRIES(TAVRELO_ENTRY_DECLARE, level)                        \
  }                                                            \
  using namespace own;                                         \
  extern const Table row;                                      \
  }

// The row of `level`, in its namespace at the end of its file.
#define TAVRELO_LEVEL_ROW(level, ENTRIES, Table, row) const Table row = {ENTRIES(TAVRELO_ENTRY_ROW, level)};
