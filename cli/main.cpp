// tavrelo: applies the library's operations to image files, one after the
// other, to one file or to a batch.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "image_io.h"
#include "operations.h"
#include "tavrelo.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "import_patch.h"
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

using namespace cli;

const char* kUsage =
    "usage: tavrelo [OPTIONS] CHAIN INPUT OUTPUT\n"
    "       tavrelo [OPTIONS] --out-dir FOLDER CHAIN INPUT...\n"
    "       tavrelo --help | tavrelo OPERATION --help\n"
    "CHAIN: OPERATION [--PARAM VALUE]... [then OPERATION [--PARAM VALUE]...]...\n";

// Set by the depth warning of the library: the operation did nothing.
bool warned = false;

void print_operation(const Operation& op) {
  std::printf("  %s: %s (%s)\n", op.name, op.summary, op.function);
  for (const Param& p : op.params) {
    std::printf("      --%-10s %s; %s, default %.10g, range %.10g to %.10g\n", p.name, p.help,
                p.kind == Kind::Integer ? "integer" : "real", p.fallback, p.min, p.max);
  }
}

void print_help() {
  std::printf(
      "%s\nReads each INPUT (PNG, JPEG, BMP, TGA, PPM/PGM, ...), applies the operations of\n"
      "CHAIN in order to the same image, and writes the result: to OUTPUT (.png, .bmp,\n"
      ".tga, .jpg, .ppm, .pgm), or with --out-dir to FOLDER/NAME.png for each input.\n"
      "The image's channels (grey, grey+alpha, RGB, RGBA) give bytesPerPixel.\n\n"
      "options:\n"
      "  --force               replace outputs that exist already\n"
      "  --bytes-per-pixel N   pass N as bytesPerPixel instead (1 to 64), for experiments\n"
      "  --out-dir FOLDER      batch: every INPUT into FOLDER\n\n"
      "Exit status: 0 when every file was written, 1 when some file failed, 2 for a\n"
      "wrong command line. A failed file leaves no output behind; inputs are only read.\n\n"
      "operations:\n",
      kUsage);
  for (const Operation& op : operations()) print_operation(op);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "tavrelo: %s\n", message.c_str());
  return 2;
}

bool parse_number(const std::string& text, const Param& p, double& out, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  const std::string name = "--" + std::string(p.name);
  if (text.empty() || *end != '\0' || (errno == ERANGE && std::isfinite(v) && v != 0)) {
    error = name + ": not a number: '" + text + "'";
    return false;
  }
  if (p.kind == Kind::Integer && !(v == std::floor(v))) {
    error = name + ": not a whole number: '" + text + "'";
    return false;
  }
  // Reals may be NaN or infinite: the library takes them as they come.
  if (!(v >= p.min && v <= p.max) && !(p.kind == Kind::Real && !std::isfinite(v))) {
    error = name + ": " + text + " is out of range (" + std::to_string(p.min) + " to " +
            std::to_string(p.max) + ")";
    return false;
  }
  out = v;
  return true;
}

struct Step {
  const Operation* op;
  Values values;
};

struct Command {
  bool force = false;
  int bytes_per_pixel = 0;  // 0: from the image's channels
  std::string out_dir;
  std::vector<Step> steps;
  std::vector<std::string> files;
};

// 0 when the command line is complete, 2 after a message, -1 after --help.
int parse(const std::vector<std::string>& args, Command& cmd) {
  std::size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      print_help();
      return -1;
    } else if (a == "--force") {
      cmd.force = true;
    } else if (a == "--bytes-per-pixel" || a == "--out-dir") {
      if (i + 1 >= args.size()) return usage_error(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--out-dir") {
        cmd.out_dir = v;
        continue;
      }
      static const Param p{"bytes-per-pixel", Kind::Integer, 0, 1, 64, ""};
      double n;
      std::string error;
      if (!parse_number(v, p, n, error)) return usage_error(error);
      cmd.bytes_per_pixel = static_cast<int>(n);
    } else {
      return usage_error("unknown option " + a + "\n" + kUsage);
    }
  }
  // The chain: operations with their parameters, joined by "then".
  while (true) {
    if (i >= args.size()) return usage_error(std::string("no operation given\n") + kUsage);
    const Operation* op = find_operation(args[i]);
    if (!op) return usage_error("unknown operation '" + args[i] + "' (tavrelo --help lists them)");
    Step step{op, {}};
    for (const Param& p : op->params) step.values.v.push_back(p.fallback);
    for (++i; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
      std::string name = args[i].substr(2), text;
      if (name == "help") {
        print_operation(*op);
        return -1;
      }
      const auto eq = name.find('=');
      if (eq != std::string::npos) {
        text = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (i + 1 < args.size()) {
        text = args[++i];
      } else {
        return usage_error("--" + name + " needs a value");
      }
      std::size_t k = 0;
      while (k < op->params.size() && name != op->params[k].name) ++k;
      if (k == op->params.size())
        return usage_error(std::string(op->name) + " has no parameter --" + name);
      std::string error;
      if (!parse_number(text, op->params[k], step.values.v[k], error)) return usage_error(error);
    }
    cmd.steps.push_back(step);
    if (i < args.size() && args[i] == "then") {
      ++i;
      continue;
    }
    break;
  }
  cmd.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (cmd.out_dir.empty() && cmd.files.size() != 2)
    return usage_error(std::string("need INPUT and OUTPUT (or --out-dir FOLDER)\n") + kUsage);
  if (!cmd.out_dir.empty() && cmd.files.empty())
    return usage_error(std::string("no INPUT given\n") + kUsage);
  return 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino && (sa.st_ino != 0 || a == b);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string stem_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Runs the chain on one file; false with a one-line message.
bool run_file(const Command& cmd, const std::string& input, const std::string& output,
              std::string& error) {
  if (!cmd.force && exists(output)) {
    error = output + ": exists (use --force to replace it)";
    return false;
  }
  if (!is_folder(folder_of(output))) {
    error = output + ": folder " + folder_of(output) + " does not exist";
    return false;
  }
  if (same_file(input, output)) {
    error = output + ": is the input itself; write the result elsewhere";
    return false;
  }
  Image img;
  if (!read_image(input, img, error)) return false;
  for (const Step& s : cmd.steps) {
    warned = false;
    const int bpp = cmd.bytes_per_pixel ? cmd.bytes_per_pixel : img.channels;
    if (static_cast<long long>(bpp) * img.width * img.height > static_cast<long long>(img.pixels.size())) {
      error = input + ": --bytes-per-pixel " + std::to_string(bpp) + " is more than the image holds";
      return false;
    }
    s.op->apply(img, bpp, s.values);
    if (warned) {
      error = input + ": " + s.op->function + " does not support " + std::to_string(bpp) +
              " bytes per pixel; nothing written";
      return false;
    }
  }
  return write_image(output, img, error);
}

// Progress of a batch: a bar on a terminal, plain lines otherwise.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : total_(total), tty_(isatty(fileno(stderr)) != 0), start_(std::chrono::steady_clock::now()) {}
  void done(std::size_t n, const std::string& input, const std::string& output, bool ok) {
    if (!tty_) {
      if (ok) std::fprintf(stderr, "tavrelo: [%zu/%zu] %s -> %s\n", n, total_, input.c_str(), output.c_str());
      return;
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = n ? spent / static_cast<double>(n) * static_cast<double>(total_ - n) : 0;
    const int width = 30, filled = static_cast<int>(width * n / total_);
    std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %d:%02d left ", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '-').c_str(), n, total_,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    if (n == total_) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
  // A message on its own line, above the bar.
  void message(const std::string& text) {
    std::fprintf(stderr, "%stavrelo: %s\n", tty_ ? "\r\x1b[K" : "", text.c_str());
  }

 private:
  std::size_t total_;
  bool tty_;
  std::chrono::steady_clock::time_point start_;
};

#if defined(_WIN32)
int WINAPI warning_to_stderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::fprintf(stderr, "tavrelo: %s: %s\n", caption, text);
  warned = true;
  return IDOK;
}
#else
void warning_to_stderr(const char* caption, const char* text, void*) {
  std::fprintf(stderr, "tavrelo: %s: %s\n", caption, text);
  warned = true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The library's depth warning becomes a line on standard error.
#if defined(_WIN32)
  tavrelo_tools::patch_import(GetModuleHandleA("Tavrelo.dll"), "USER32.dll", "MessageBoxA",
                              reinterpret_cast<void*>(&warning_to_stderr));
#else
  tavreloSetWarningHandler(&warning_to_stderr, nullptr);
#endif
  Command cmd;
  const int parsed = parse(std::vector<std::string>(argv + 1, argv + argc), cmd);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  if (cmd.out_dir.empty()) {
    std::string error;
    if (!run_file(cmd, cmd.files[0], cmd.files[1], error)) {
      std::fprintf(stderr, "tavrelo: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (!is_folder(cmd.out_dir)) return usage_error(cmd.out_dir + ": no such folder");
  Progress progress(cmd.files.size());
  std::set<std::string> written;
  std::size_t failed = 0, n = 0;
  for (const std::string& input : cmd.files) {
    const std::string output = cmd.out_dir + "/" + stem_of(input) + ".png";
    std::string error;
    bool ok;
    if (!written.insert(output).second) {
      error = input + ": another input of this batch also writes " + output;
      ok = false;
    } else {
      ok = run_file(cmd, input, output, error);
    }
    if (!ok) {
      ++failed;
      progress.message(error);
    }
    progress.done(++n, input, output, ok);
  }
  if (failed) {
    std::fprintf(stderr, "tavrelo: %zu of %zu files failed\n", failed, cmd.files.size());
    return 1;
  }
  return 0;
}
