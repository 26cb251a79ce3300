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
    {"GFXBASICTEMPLATE", 20, 1, "piiii"},
    {"gfxBlur", 20, 2, "piiii"},
    {"gfxBrightness", 20, 3, "ipiii"},
    {"gfxClose", 0, 4, ""},
    {"gfxContrast", 20, 5, "fpiii"},
    {"gfxCopyTo8Bit", 20, 6, "ppiii"},
    {"gfxDespeckle", 20, 7, "piiii"},
    {"gfxDespeckleCrude", 20, 8, "piiii"},
    {"gfxGamma", 20, 9, "fpiii"},
    {"gfxGrayscale", 20, 10, "piiii"},
    {"gfxInit", 0, 11, ""},
    {"gfxMedianFilter8Bit", 16, 12, "piii"},
    {"gfxMedianFilter", 20, 13, "piiii"},
    {"gfxMonoThreshold", 20, 14, "piiii"},
    {"gfxSharpen", 20, 15, "piiii"},
    {"gfxWindow", 24, 16, "fipiii"},
};

}  // namespace test
