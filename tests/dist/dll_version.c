/* Prints a DLL's version resource as Windows reads it for Explorer's
 * Properties: "FILEVERSION a.b.c.d FileVersion ProductVersion", then
 * "private" when the file is marked as a private build.
 *   dll_version.exe PATH */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char* text(void* info, const char* name) {
  char key[96];
  char* value = NULL;
  UINT size = 0;
  snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
  return VerQueryValueA(info, key, (void**)&value, &size) && size ? value : "(none)";
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
  void* info = size ? malloc(size) : NULL;
  if (!info || !GetFileVersionInfoA(argv[1], 0, size, info)) {
    fprintf(stderr, "%s: no version resource\n", argv[1]);
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  if (!VerQueryValueA(info, "\\", (void**)&fixed, &length) || !fixed) return 1;
  printf("%u.%u.%u.%u %s %s%s\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
         (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
         (unsigned)LOWORD(fixed->dwFileVersionLS), text(info, "FileVersion"),
         text(info, "ProductVersion"), (fixed->dwFileFlags & VS_FF_PRIVATEBUILD) ? " private" : "");
  free(info);
  return 0;
}
