// Images and windows that take each form of the median's column
// histograms: the pass down the rows or down the columns; whole periods of
// the window across the pass's rows, a histogram per output of rows of a
// few samples, or the columns' walk; and the rows it keeps aside (a ring
// of the latest, a block of the first, both or none). The interface suite
// checks them against the plain reference at every level and in both
// DLLs; the internal suite checks that each takes the form named.
#pragma once

namespace test {

struct MedianShape {
  int width, height, bpp, window;
  const char* form;  // "rows" or "columns", "periods", "narrow" or "walk", "ring", "first"
};

// Windows from 33 on, above the networks' range.
inline const MedianShape kMedianShapes[] = {
    // Windows shorter than the image: the latest h + 2 rows and the first h.
    {60, 80, 3, 33, "rows walk ring first"},
    {40, 80, 1, 33, "rows walk ring first"},     // short rows carry their first window
    {150, 24, 3, 301, "rows walk ring first"},   // 16-bit columns, wider than the image
    {36, 70, 1, 301, "rows walk ring first"},    // and on short rows
    // Just below and just above the image's height (whole periods down, an
    // odd number): the first rows only.
    {60, 40, 1, 39, "rows walk first"},
    {60, 40, 1, 41, "rows walk first"},
    {34, 60, 3, 57, "rows walk first"},          // short rows, wider than the image across
    {130, 20, 1, 257, "rows walk first"},
    // Two periods down and a row: the latest two rows.
    {50, 32, 1, 65, "rows walk ring"},
    // Whole periods across the rows: one histogram per channel.
    {11, 50, 1, 33, "rows periods first"},
    {1, 60, 2, 35, "rows periods ring first"},
    // Down the columns: narrow images under windows past the counts of
    // each column (8 bits), and whole periods down.
    {18, 300, 2, 257, "columns walk ring first"},
    {25, 300, 1, 301, "columns walk ring"},
    {12, 300, 3, 257, "columns walk first"},
    // Rows of a few samples, down the rows or the columns: a histogram per
    // output.
    {4, 300, 3, 33, "rows narrow ring first"},
    {7, 200, 1, 37, "rows narrow ring first"},
    {2, 50, 2, 11, "rows narrow ring first"},
    {300, 4, 3, 33, "columns narrow ring first"},
    {300, 7, 1, 37, "columns narrow ring first"},
    // Rows of 8 to 31 samples: a histogram of the window's rows shared by
    // the outputs, one of each output's run (or of the rest of the row).
    {15, 29, 3, 61, "rows narrow ring first"},
    {29, 9, 2, 88, "rows narrow ring"},
    {13, 29, 2, 60, "columns narrow first"},
    {30, 13, 3, 26, "rows narrow ring"},
    {15, 60, 2, 261, "columns walk first"},
    {50, 11, 1, 33, "columns periods first"},
    {60, 5, 2, 35, "columns periods ring first"},
    // Lines: one row is taken as the column it would be.
    {60, 1, 2, 35, "rows periods ring first"},
    {1, 301, 3, 301, "columns periods"},  // whole periods along: one histogram
};

}  // namespace test
