// tavrelo: applies one of the library's operations to an image file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_io.h"
#include "operations.h"
#include "tavrelo.h"

namespace {

using namespace cli;

const char* kUsage =
    "usage: tavrelo [--force] [--bytes-per-pixel N] OPERATION [--PARAM VALUE]... INPUT OUTPUT\n"
    "       tavrelo --help | tavrelo OPERATION --help\n";

void print_operation(const Operation& op) {
  std::printf("  %-11s %s (%s)\n", op.name, op.summary, op.function);
  for (const Param& p : op.params) {
    std::printf("      --%-10s %s, %s; default %.10g, range %.10g to %.10g\n", p.name, p.help,
                p.kind == Kind::Integer ? "integer" : "real", p.fallback, p.min, p.max);
  }
}

void print_help() {
  std::printf("%s\nReads INPUT (PNG, JPEG, BMP, TGA, PPM/PGM, ...), applies OPERATION in place\n"
              "and writes OUTPUT (.png, .bmp, .tga, .jpg, .ppm, .pgm). The image's channels\n"
              "(grey, grey+alpha, RGB, RGBA) give bytesPerPixel unless --bytes-per-pixel\n"
              "says otherwise. An existing OUTPUT is replaced only with --force.\n\n"
              "operations:\n",
              kUsage);
  for (const Operation& op : operations()) print_operation(op);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tavrelo: %s\n", message.c_str());
  return 2;
}

bool parse_number(const std::string& text, const Param& p, double& out, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    error = "--" + std::string(p.name) + ": not a number: '" + text + "'";
    return false;
  }
  if (p.kind == Kind::Integer && v != std::floor(v)) {
    error = "--" + std::string(p.name) + ": must be a whole number: '" + text + "'";
    return false;
  }
  if (!(v >= p.min && v <= p.max) && !std::isnan(v) && !(p.kind == Kind::Real && std::isinf(v))) {
    error = "--" + std::string(p.name) + ": " + text + " is out of range";
    return false;
  }
  if (std::isnan(v) && p.kind == Kind::Integer) {
    error = "--" + std::string(p.name) + ": not a number: '" + text + "'";
    return false;
  }
  out = v;
  return true;
}

bool file_exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

#if !defined(_WIN32)
void warn(const char* caption, const char* text, void* warned) {
  std::fprintf(stderr, "tavrelo: %s: %s\n", caption, text);
  *static_cast<bool*>(warned) = true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The library refuses depths it does not support with a warning: then
  // nothing was done, and nothing is written.
  bool warned = false;
#if !defined(_WIN32)
  tavreloSetWarningHandler(&warn, &warned);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  bool force = false;
  int bytes_per_pixel = 0;  // 0: from the image's channels
  std::size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      print_help();
      return 0;
    } else if (args[i] == "--force") {
      force = true;
    } else if (args[i] == "--bytes-per-pixel") {
      static const Param p{"bytes-per-pixel", Kind::Integer, 0, 1, 64, ""};
      double v;
      std::string error;
      if (i + 1 >= args.size()) return fail("--bytes-per-pixel needs a value");
      if (!parse_number(args[++i], p, v, error)) return fail(error);
      bytes_per_pixel = static_cast<int>(v);
    } else {
      return fail("unknown option " + args[i] + "\n" + kUsage);
    }
  }
  if (i >= args.size()) return fail(std::string("no operation given\n") + kUsage);
  const Operation* op = find_operation(args[i]);
  if (!op) return fail("unknown operation '" + args[i] + "' (tavrelo --help lists them)");
  ++i;

  Values values;
  for (const Param& p : op->params) values.v.push_back(p.fallback);
  std::vector<std::string> files;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      print_operation(*op);
      return 0;
    }
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2), text;
      auto eq = name.find('=');
      if (eq != std::string::npos) {
        text = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (i + 1 < args.size()) {
        text = args[++i];
      } else {
        return fail("--" + name + " needs a value");
      }
      std::size_t k = 0;
      while (k < op->params.size() && name != op->params[k].name) ++k;
      if (k == op->params.size())
        return fail(std::string(op->name) + " has no parameter --" + name);
      std::string error;
      if (!parse_number(text, op->params[k], values.v[k], error)) return fail(error);
      continue;
    }
    files.push_back(a);
  }
  if (files.size() != 2) return fail(std::string("need INPUT and OUTPUT\n") + kUsage);
  const std::string &input = files[0], &output = files[1];
  if (!force && file_exists(output)) return fail(output + ": exists (use --force to replace it)");

  Image img;
  std::string error;
  if (!read_image(input, img, error)) return fail(error);
  op->apply(img, bytes_per_pixel ? bytes_per_pixel : img.channels, values);
  if (warned) return fail(input + ": " + op->function + " does not support this depth");
  if (!write_image(output, img, error)) return fail(error);
  return 0;
}
