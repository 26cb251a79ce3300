// How a family's entry list becomes its table. A family header lists its
// kernels once, as
//   #define TAVRELO_POINT_ENTRIES(X, level) X(level, name, result, (parameters)) ...
// and from that list come its table row type (one field per entry), the
// declarations of every level's kernels (in `<level>::own`) and every
// level's row. A level's file defines its own kernels as `own::name`, takes
// a lower level's with a using-declaration in its own namespace (`using
// sse2::add_clamped;`), which names that level's kernel or what that level
// took in turn, and ends with the family's row macro, so that its row holds
// exactly the kernels it names, each checked to be of its level or a lower
// one. The file that assembles the whole table (dispatch.cpp) takes the
// rows of every family.
#pragma once

#include "dispatch.h"

#define TAVRELO_ENTRY_FIELD(level, name, result, parameters) result(*name) parameters;
#define TAVRELO_ENTRY_DECLARE(level, name, result, parameters) result name parameters;
#define TAVRELO_ENTRY_ROW(level, name, result, parameters) level::name,
#define TAVRELO_ENTRY_OWN(level, name, result, parameters) &level::own::name,

// What a family's header makes of its entry list ENTRIES: its table row
// type Table (a kernel pointer for each entry), its kernels' declarations
// in every level's namespace (the level's own in `own`, found by qualified
// names such as `avx2::apply_table` unless the level takes another's),
// every level's row `row` of type Table, the active level's row
// (`accessor()`, defined in dispatch.cpp), and level_of(&Table::entry,
// kernel), the level whose own kernel `kernel` is (kLevels for none), for
// the row checks at compile time.
#define TAVRELO_FAMILY(ENTRIES, Table, row, accessor)           \
  struct Table {                                                \
    ENTRIES(TAVRELO_ENTRY_FIELD, )                              \
  };                                                            \
  TAVRELO_LEVELS(TAVRELO_LEVEL_DECLARATIONS, ENTRIES, Table, row) \
  const Table& accessor();                                      \
  template <class F>                                            \
  constexpr int level_of(F Table::*entry, F kernel) {           \
    const Table own[] = {TAVRELO_LEVELS(TAVRELO_LEVEL_OWN, ENTRIES, Table)}; \
    for (int l = 0; l < kLevels; ++l)                           \
      if (own[l].*entry == kernel) return l;                    \
    return kLevels;                                             \
  }
#define TAVRELO_LEVEL_DECLARATIONS(Enum, level, flags, runs, ENTRIES, Table, row) \
  namespace level {                                                              \
  namespace own {                                                                \
  ENTRIES(TAVRELO_ENTRY_DECLARE, level)                                          \
  }                                                                              \
  using namespace own;                                                           \
  extern const Table row;                                                        \
  }
#define TAVRELO_LEVEL_OWN(Enum, level, flags, runs, ENTRIES, Table) Table{ENTRIES(TAVRELO_ENTRY_OWN, level)},

// The row of `level`, in its namespace at the end of its file: every
// kernel it names is the level's own or a lower level's. (GCC's
// UndefinedBehaviorSanitizer takes no comparison of two functions'
// addresses as a constant: the sanitizer builds leave the check to the
// others.)
#if defined(TAVRELO_SANITIZED)
#define TAVRELO_ENTRY_CHECK(level, name, result, parameters)
#else
#define TAVRELO_ENTRY_CHECK(level, name, result, parameters)                           \
  static_assert(level_of(&Table::name, &level::name) <= static_cast<int>(level::kLevel), \
                "the row of " #level " takes " #name " from a higher level");
#endif
#define TAVRELO_LEVEL_ROW(level, ENTRIES, TableType, row) \
  struct row##_levels {                                   \
    using Table = TableType;                              \
    ENTRIES(TAVRELO_ENTRY_CHECK, level)                   \
  };                                                      \
  const TableType row = {ENTRIES(TAVRELO_ENTRY_ROW, level)};
