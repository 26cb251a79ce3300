// Times Tavrelo.dll under Wine with a plain timing loop (Google Benchmark
// has no cross build): every case at every instruction-set level the
// processor runs, the DLL loaded afresh for each level with TAVRELO_ISA
// capping its choice. Prints the per-level targets and the DLL's time
// against the native library's at each level, from the native benchmark's
// times file.
//   tavrelo_dll_bench [--times FILE] [--targets FILE] [--filter REGEX] [--level NAME]
// --level times one level alone (a name of src/frame/levels.h), for quick
// comparisons.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>

#include "../src/frame/cpu.h"
#include "cases.h"
#include "targets.h"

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

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The best of several rounds; long cases get fewer.
double best_ms(const bench::Case& c, const bench::Api& api) {
  const std::vector<std::uint8_t>& source = bench::pixels(c.image);
  std::vector<std::uint8_t> img = source;
  double best = 1e300;
  int rounds = 7;
  for (int r = 0; r < rounds; ++r) {
    if (c.fresh) std::memcpy(img.data(), source.data(), source.size());
    const auto t0 = std::chrono::steady_clock::now();
    c.run(api, img.data());
    const double t = ms_since(t0);
    best = std::min(best, t);
    if (r == 0) rounds = t > 2000 ? 2 : t > 500 ? 3 : t < 2 ? 61 : t < 20 ? 15 : 7;
  }
  return best;
}

const char* option(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* times_file = option(argc, argv, "--times");
  const char* targets_file = option(argc, argv, "--targets");
  const char* filter = option(argc, argv, "--filter");
  const std::regex pattern(filter ? filter : "");
  // The levels this processor runs, as the DLL finds them.
#define TAVRELO_LEVEL_NAME(Enum, name, flags, runs, ...) #name,
  const char* const names[] = {TAVRELO_LEVELS(TAVRELO_LEVEL_NAME, )};
#undef TAVRELO_LEVEL_NAME
  std::vector<const char*> levels(names, names + tavrelo::levels_run());
  if (const char* only = option(argc, argv, "--level")) {
    auto other = [&](const char* l) { return std::strcmp(l, only) != 0; };
    levels.erase(std::remove_if(levels.begin(), levels.end(), other), levels.end());
    if (levels.empty()) {
      std::fprintf(stderr, "this processor has no level %s\n", only);
      return 1;
    }
  }
  const char* best = levels.back();

  std::map<std::string, double> native;
  if (times_file) {
    if (std::FILE* f = std::fopen(times_file, "r")) {
      char name[256];
      double ms;
      while (std::fscanf(f, "%255s %lf", name, &ms) == 2) native[name] = ms;
      std::fclose(f);
    } else {
      std::fprintf(stderr, "cannot read %s: no comparison with the native library\n", times_file);
    }
  }

  const char* title = k32 ? "Tavrelo.dll (32-bit)" : "Tavrelo.dll (64-bit)";
  std::printf("%s under Wine, best of several rounds in two passes, ms, and dll / native at each level\n%-40s",
              title, "case");
  for (const char* l : levels) std::printf(" %10s", l);
  for (const char* l : levels) std::printf(" %8.8s", (std::string("/") + l).c_str());
  std::printf("\n");
  std::map<std::string, double> t;  // "case@level"
  // The DLL chooses its level at its first call, from the environment it
  // finds then: it is loaded afresh for each level. Two passes over the
  // levels, the best of both kept, so that a slow stretch of a shared
  // machine spoils one pass rather than one level's figures.
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* level : levels) {
      const std::string setting = std::string("TAVRELO_ISA=") + level;
      _putenv(setting.c_str());
      HMODULE dll = LoadLibraryA("Tavrelo.dll");
      bench::Api api;
      if (!dll || !load_api(dll, api)) {
        std::fprintf(stderr, "cannot load Tavrelo.dll\n");
        return 1;
      }
      for (const bench::Case& c : bench::cases()) {
        if (c.from || !std::regex_search(c.name, pattern)) continue;  // native only
        const double ms = best_ms(c, api);
        auto [at, fresh] = t.emplace(c.name + "@" + level, ms);
        if (!fresh) at->second = std::min(at->second, ms);
      }
      FreeLibrary(dll);
    }
  }
  _putenv("TAVRELO_ISA=");

  // The native time of a case at a level; a times file of the best level
  // alone has it under the case's name. Negative: not measured.
  auto native_at = [&](const bench::Case& c, const char* level) {
    auto n = native.find(c.name + "@" + level);
    if (n == native.end() && std::strcmp(level, best) == 0) n = native.find(c.name);
    return n == native.end() ? -1.0 : n->second;
  };
  const double dll_target = k32 ? 1.3 : 1.1;
  for (const bench::Case& c : bench::cases()) {
    if (!t.count(c.name + "@" + best)) continue;
    std::printf("%-40s", c.name.c_str());
    for (const char* l : levels) std::printf(" %10.3f", t[c.name + "@" + l]);
    for (const char* l : levels) {
      const double n = native_at(c, l);
      if (n > 0)
        std::printf(" %8.2f", t[c.name + "@" + l] / n);
      else
        std::printf(" %8s", "-");
    }
    std::printf("\n");
  }
  bench::Targets targets(title, targets_file);
  for (const bench::Case& c : bench::cases()) {
    const std::string at_best = c.name + "@" + best;
    if (!t.count(at_best)) continue;
    // Closing a session resets the host's console: its time is the console
    // calls of the system under the DLL (Wine's here), not the library's.
    const bool console = c.name.rfind("session/", 0) == 0;
    for (const char* l : levels) {
      const double n = native_at(c, l);
      const std::string label = "dll " + c.name + "@" + l + " / native";
      if (n > 0 && console)
        targets.skip(label, "the host system's console calls");
      else if (n > 0)
        targets.check(label, t[c.name + "@" + l] / n, dll_target);
    }
    if (c.levels)
      bench::check_levels(targets, "dll " + c.name, [&](const char* level) {
        const auto found = t.find(c.name + "@" + level);
        return found == t.end() ? -1.0 : found->second;
      });
  }
  return 0;
}
