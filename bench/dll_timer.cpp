// Times Tavrelo.dll's calls for the DLL benchmark (dll_bench.cpp), which
// runs this program under Wine and times the native library on the same
// cases in turn with it. Reads one request a line on standard input and
// answers each with one line on standard output:
//   level NAME       the DLL loaded afresh with TAVRELO_ISA=NAME, unless
//                    that level is loaded already: "ok"
//   time CALLS CASE  the fastest of CALLS calls of the case, in ms
// Its first line gives the pointer size ("bits 32"); errors are answered
// with a line that starts "error".
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cases.h"

namespace {

constexpr bool k32 = sizeof(void*) == 4;

template <class F>
bool find(HMODULE dll, const char* name, int arg_bytes, F& f) {
  const std::string symbol = k32 ? std::string(name) + "@" + std::to_string(arg_bytes) : name;
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, symbol.c_str())));
  if (!f) std::fprintf(stderr, "Tavrelo.dll has no %s\n", symbol.c_str());
  return f != nullptr;
}

// Every export of the library's list, under its decorated name in the
// 32-bit DLL (four bytes a parameter).
bool load_api(HMODULE dll, bench::Api& a) {
  bool found = true;
#define TAVRELO_P(...) 0
#define TAVRELO_EXPORT(function, ordinal, command, ...) \
  found = find(dll, #function, 4 * static_cast<int>(std::initializer_list<int>{__VA_ARGS__}.size()), a.function) && found;
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
#undef TAVRELO_P
  return found;
}

void answer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void answer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main() {
  answer("bits %d", static_cast<int>(8 * sizeof(void*)));
  HMODULE dll = nullptr;
  std::string level;  // the one loaded
  bench::Api api{};
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = 0;
    char name[256];
    int calls = 0;
    if (std::sscanf(line, "level %255s", name) == 1) {
      if (dll && level == name) {
        answer("ok");
        continue;
      }
      // The DLL chooses its level at its first call, from the environment
      // it finds then.
      level = name;
      if (dll) FreeLibrary(dll);
      _putenv((std::string("TAVRELO_ISA=") + name).c_str());
      dll = LoadLibraryA("Tavrelo.dll");
      if (dll && load_api(dll, api))
        answer("ok");
      else
        answer("error cannot load Tavrelo.dll");
    } else if (std::sscanf(line, "time %d %255s", &calls, name) == 2) {
      const bench::Case* found = nullptr;
      for (const bench::Case& c : bench::cases())
        if (c.name == name) found = &c;
      if (!dll)
        answer("error no level loaded");
      else if (!found)
        answer("error no case %s", name);
      else
        answer("%.6f", bench::fastest_call_ms(*found, api, calls));
    } else if (std::strcmp(line, "quit") == 0) {
      break;
    } else {
      answer("error unknown request %s", line);
    }
  }
  if (dll) FreeLibrary(dll);
  return 0;
}
