// The exported functions as a host declares them: name, argument bytes,
// ordinal, and what each 32-bit argument is ('p' a pixel address, 'f' the
// address of a single, 'i' an integer).
#pragma once

namespace test {

struct Export {
  const char* name;
  int arg_bytes;
  int ordinal;
  const char* args;
};

inline constexpr Export kExports[] = {
    {"gfxBrightness", 20, 3, "ipiii"},
    {"gfxContrast", 20, 5, "fpiii"},
    {"gfxGamma", 20, 9, "fpiii"},
    {"gfxWindow", 24, 16, "fipiii"},
};

}  // namespace test
