// Tavrelo.dll under Wine against the native library, case by case at every
// instruction-set level this processor runs. Starts the DLL's timer
// (dll_timer.cpp, the command after "--") on pipes and times each case
// natively and in the DLL in turn, on one processor, with the same loop
// and statistic on both sides (the fastest single call, dll_timer's and
// this program's bench::fastest_call_ms): a stretch of load from the
// neighbours on a shared machine falls on both sides of a ratio rather
// than on one. Prints the times, the DLL's time against the native one at
// each level and the DLL's level ratios, with their targets.
//   tavrelo_dll_bench [--targets FILE] [--filter REGEX] [--level NAME] -- COMMAND [ARGS...]
// e.g. (in build/win32/bin, with the tree's WINEPREFIX)
//   tavrelo_dll_bench --filter gamma --level avx2 -- wine tavrelo_dll_timer.exe
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../src/frame/dispatch.h"
#include "cases.h"
#include "targets.h"

extern char** environ;

namespace {

const bench::Api kApi = {
#define TAVRELO_EXPORT(function, ordinal, command, ...) &::function,
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
};

// The timer, a child on two pipes: one request a line, one answer a line.
class Timer {
 public:
  explicit Timer(char** command) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (posix_spawnp(&pid_, command[0], &actions, nullptr, command, environ) != 0)
      fail(std::string("cannot start ") + command[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Timer() {
    std::fputs("quit\n", to_);
    std::fclose(to_);
    std::fclose(from_);
    int status;
    waitpid(pid_, &status, 0);
  }
  // The answer to a request; the timer's errors end the run.
  std::string ask(const std::string& request) {
    if (!request.empty()) {
      std::fprintf(to_, "%s\n", request.c_str());
      std::fflush(to_);
    }
    char line[512];
    if (!std::fgets(line, sizeof line, from_)) fail("the DLL's timer stopped at: " + request);
    line[std::strcspn(line, "\r\n")] = 0;
    if (std::strncmp(line, "error", 5) == 0) fail(line);
    return line;
  }

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "tavrelo_dll_bench: %s\n", why.c_str());
    std::exit(1);
  }

 private:
  pid_t pid_ = 0;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

using bench::take_option;

}  // namespace

int main(int argc, char** argv) {
  char** command = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) {
      command = argv + i + 1;
      argc = i;
      break;
    }
  const char* targets_file = take_option(argc, argv, "--targets");
  const char* filter = take_option(argc, argv, "--filter");
  const char* only = take_option(argc, argv, "--level");
  if (!command || !command[0] || argc > 1) {
    std::fprintf(stderr,
                 "usage: tavrelo_dll_bench [--targets FILE] [--filter REGEX] [--level NAME] -- COMMAND...\n");
    return 2;
  }
  const std::regex pattern(filter ? filter : "");
  std::vector<tavrelo::Level> levels;
  for (int l = 0; l <= static_cast<int>(tavrelo::best_level()); ++l) {
    const auto level = static_cast<tavrelo::Level>(l);
    if (!only || std::strcmp(only, tavrelo::level_name(level)) == 0) levels.push_back(level);
  }
  if (levels.empty()) {
    std::fprintf(stderr, "this processor has no level %s\n", only);
    return 1;
  }
  const char* best = tavrelo::level_name(levels.back());

  // This program and the timer on one processor, the one this program
  // started on: both sides of a ratio meet the same caches and the same
  // neighbours, and never run at the same time.
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) Timer::fail("cannot keep to one processor");
  Timer timer(command);
  // The timer's first line of its own (Wine may write some before it).
  std::string hello;
  do hello = timer.ask("");
  while (hello.rfind("bits ", 0) != 0);
  const bool k32 = hello == "bits 32";
  // dll[] and native[] by "case@level".
  std::map<std::string, double> dll, native;
  // Case by case, every level of a case in turn: the level ratios of the
  // DLL come from the same minute too.
  for (const bench::Case& c : bench::cases()) {
    if (c.from || !std::regex_search(c.name, pattern)) continue;  // native only
    for (tavrelo::Level level : levels) {
      const char* name = tavrelo::level_name(level);
      timer.ask(std::string("level ") + name);
      tavrelo::select_level_for_tests(level);
      // Blocks of about 60 ms (one call at least, 100 at most), from one
      // native call; native, DLL, DLL, native, native, DLL, DLL, native.
      const double first = bench::fastest_call_ms(c, kApi, 1);
      const int calls = static_cast<int>(std::clamp(60 / first, 1.0, 100.0));
      const std::string request = "time " + std::to_string(calls) + " " + c.name;
      double n = 1e300, d = 1e300;
      for (int k = 0; k < 4; ++k) {
        if (k % 2 == 0) n = std::min(n, bench::fastest_call_ms(c, kApi, calls));
        d = std::min(d, std::strtod(timer.ask(request).c_str(), nullptr));
        if (k % 2 == 1) n = std::min(n, bench::fastest_call_ms(c, kApi, calls));
      }
      const std::string at = c.name + "@" + name;
      dll[at] = d;
      native[at] = n;
    }
  }

  const char* title = k32 ? "Tavrelo.dll (32-bit)" : "Tavrelo.dll (64-bit)";
  std::printf("%s under Wine and the native library in turn on processor %d, fastest call, ms, and dll / native\n%-40s",
              title, cpu, "case");
  for (tavrelo::Level l : levels) std::printf(" %10s", (std::string("dll@") + tavrelo::level_name(l)).c_str());
  for (tavrelo::Level l : levels) std::printf(" %10.10s", (std::string("nat@") + tavrelo::level_name(l)).c_str());
  for (tavrelo::Level l : levels) std::printf(" %7.7s", (std::string("/") + tavrelo::level_name(l)).c_str());
  std::printf("\n");
  for (const bench::Case& c : bench::cases()) {
    if (!dll.count(c.name + "@" + best)) continue;
    std::printf("%-40s", c.name.c_str());
    for (tavrelo::Level l : levels) std::printf(" %10.3f", dll[c.name + "@" + tavrelo::level_name(l)]);
    for (tavrelo::Level l : levels) std::printf(" %10.3f", native[c.name + "@" + tavrelo::level_name(l)]);
    for (tavrelo::Level l : levels) {
      const std::string at = c.name + "@" + tavrelo::level_name(l);
      std::printf(" %7.2f", dll[at] / native[at]);
    }
    std::printf("\n");
  }

  bench::Targets targets(title, targets_file);
  const double dll_target = k32 ? 1.3 : 1.1;
  for (const bench::Case& c : bench::cases()) {
    if (!dll.count(c.name + "@" + best)) continue;
    // Closing a session resets the host's console: its time is the console
    // calls of the system under the DLL (Wine's here), not the library's.
    const bool console = c.name.rfind("session/", 0) == 0;
    for (tavrelo::Level l : levels) {
      const std::string at = c.name + "@" + tavrelo::level_name(l);
      const std::string label = "dll " + at + " / native";
      if (console)
        targets.skip(label, "the host system's console calls");
      else
        targets.check(label, dll[at] / native[at], dll_target);
    }
    if (c.levels)
      bench::check_levels(targets, "dll " + c.name, [&](const char* level) {
        const auto found = dll.find(c.name + "@" + level);
        return found == dll.end() ? -1.0 : found->second;
      });
  }
  return 0;
}
