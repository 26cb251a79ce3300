/*
 * Turns the argument list into a Command in one pass from left to right, then checks the whole for
 * conflicts. Two flags carry the grammar through the pass: whether an operation name is due, and
 * whether the first file has closed the chain. Options go either to the global table or to the
 * operation named last, and numbers of both kinds pass through one range-checked parser. Any error
 * prints one message and ends parsing at once, so the Command may then be half filled and must not
 * be run.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files.h"

#ifndef TAVRELO_VERSION
#define TAVRELO_VERSION "unknown"
#endif

namespace cli {
namespace {

const char* kUsage =
    "usage: tavrelo [OPTIONS] CHAIN INPUT OUTPUT\n"
    "       tavrelo [OPTIONS] --out-dir FOLDER CHAIN INPUT...\n"
    "       tavrelo -h | --help | --version | tavrelo OPERATION --help\n"
    "CHAIN: OPERATION [--PARAM VALUE]... [then OPERATION [--PARAM VALUE]...]...\n";

void print_operation(const Operation& op) {
  std::printf("  %s: %s (%s)\n", op.name, op.summary, op.function);
  for (const Param& p : op.params) {
    std::printf("      --%-10s %s; %s, default %s, range %s to %s\n", p.name, p.help,
                p.kind == Kind::Integer ? "integer" : "real", number_text(p.fallback).c_str(),
                number_text(p.min).c_str(), number_text(p.max).c_str());
  }
}

// Lists the output formats for --help. Extensions are shown only when they add something: a format
// whose single extension equals its name stands alone, others read like "name (.a .b)". Each
// format must have at least one extension, since the first is read unchecked when there are not
// several.
std::string format_names() {
  std::string names;
  for (const OutputFormat& f : output_formats()) {
    names += names.empty() ? "" : ", ";
    names += f.name;
    if (f.extensions.size() > 1 || f.extensions[0] != std::string(f.name)) {
      names += " (";
      for (std::size_t i = 0; i < f.extensions.size(); ++i) names += (i ? " ." : ".") + std::string(f.extensions[i]);
      names += ")";
    }
  }
  return names;
}

// Lines of at most 80 columns, broken at spaces.
std::string wrapped(const std::string& text) {
  std::string out, line;
  std::size_t start = 0;
  // Runs once more when start equals the size, which handles empty text and a trailing space; the
  // last word sets start to size + 1 and ends the loop.
  while (start <= text.size()) {
    auto space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    const std::string word = text.substr(start, space - start);
    // The 1 is the joining space: a line of 75 takes a word of 4 (80 columns) but not one of 5. A
    // word longer than 80 is never split and gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = space + 1;
  }
  return out + line;
}

void print_help(const Command& defaults) {
  std::printf(
      "%s\n"
      "Reads each INPUT, applies the operations of CHAIN in order to the same image, and\n"
      "writes the result to OUTPUT, or with --out-dir to FOLDER under the input's name\n"
      "(in the input's format, or with --format in that one). \"-\" as INPUT reads\n"
      "standard input, as OUTPUT writes standard output (with --format). Options may\n"
      "stand anywhere before \"--\"; whatever follows \"--\" is a file.\n\n"
      "%s\n%s\n%s\n\n"
      "options:\n"
      "  -h, --help            this text\n"
      "  --version             the version, and the image library it reads and writes with\n"
      "  --force               replace outputs that exist already\n"
      "  --skip-existing       leave outputs that exist already as they are and go on\n"
      "  --out-dir FOLDER      batch: every INPUT into FOLDER\n"
      "  --format NAME         the output format, by name or extension\n"
      "  --jobs N              threads (default: one per processor, here %u): a batch\n"
      "                        processes N files at once, and a large image is filtered\n"
      "                        in strips on every thread that no other file keeps busy\n"
      "  --alpha keep|include  keep (default): the operations see the colour channels and\n"
      "                        the alpha channel stays as it was; include: the library gets\n"
      "                        every channel, as a host passing its pixels would\n"
      "  --quality N           %s quality, 1 to 100 (default %d)\n"
      "  --png-effort N        PNG compression effort, 0 (fastest) to 9 (smallest) (default %d)%s\n"
      "  --max-pixels N        refuse larger images, before decoding them (default %s)\n"
      "  --bytes-per-pixel N   pass N as bytesPerPixel instead (1 to 64), for experiments\n\n"
      "Exit status: 0 when every file was written (or skipped), 1 when some file failed,\n"
      "2 for a wrong command line. A failed file leaves no output behind and an existing\n"
      "output as it was; inputs are only read. An interrupted run leaves no temporary file.\n\n"
      "operations:\n",
      kUsage,
      wrapped("Images: grey, grey+alpha, RGB or RGBA, 8 or 16 bits per sample (16 are rounded to 8, with a "
              "notice). Of a multi-page or animated file (TIFF, GIF, WebP...) the first page or frame is used, with a "
              "notice. The EXIF orientation is applied on reading; " + kept_metadata() + " kept.").c_str(),
      wrapped("Reads " + readable_formats() + ".").c_str(),
      wrapped("Writes " + format_names() + ".").c_str(), processor_count(), quality_formats().c_str(),
      defaults.save.quality, defaults.save.png_effort, png_effort_note().c_str(),
      number_text(static_cast<double>(defaults.limits.max_pixels)).c_str());
  for (const Operation& op : operations()) print_operation(op);
}

// Returns Parsed::Wrong so that a caller can report and leave in one statement.
Parsed wrong(const std::string& message) {
  print_stderr("tavrelo: " + message + "\n");
  return Parsed::Wrong;
}

// Reads the whole of `text` as a number and checks it against the kind and range of `p`. `out` is
// written only on success; on failure `error` names the option.
bool parse_number(const std::string& text, const Param& p, double& out, std::string& error) {
  // strtod sets errno on overflow but never clears it, so a stale ERANGE has to go first.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  const std::string name = "--" + std::string(p.name);
  // strtod stops at the first character it can't use, so "12x" leaves end at the x, and "abc"
  // leaves it at the start.
  if (text.empty() || *end != '\0') {
    error = name + ": not a number: '" + text + "'";
    return false;
  }
  // Tells "1e999", a finite number too large for a double, from a typed "inf". The first is
  // reported below as out of range, the second as not finite. Underflow also may set ERANGE, but
  // the result isn't infinite and goes on to the range check.
  const bool overflow = errno == ERANGE && std::isinf(v);
  if (!overflow && !std::isfinite(v)) {
    error = name + ": '" + text + "' is not a finite number";
    return false;
  }
  if (p.kind == Kind::Integer && !overflow && v != std::floor(v)) {
    error = name + ": not a whole number: '" + text + "'";
    return false;
  }
  // Written as a negated "inside" test, with both ends of the range allowed.
  if (overflow || !(v >= p.min && v <= p.max)) {
    error = name + ": " + text + " is out of range (" + number_text(p.min) + " to " + number_text(p.max) + ")";
    return false;
  }
  out = v;
  return true;
}

// The options that belong to the command rather than an operation.
struct GlobalOption {
  const char* name;
  bool takes_value;
};
// Looked up before an operation's parameters, so a parameter with one of these names could not be
// reached. Each name here also needs its branch in set_global, which ignores names it does not
// know.
const GlobalOption kGlobals[] = {
    {"force", false},     {"skip-existing", false}, {"out-dir", true},      {"format", true},
    {"jobs", true},       {"alpha", true},          {"quality", true},      {"png-effort", true},
    {"max-pixels", true}, {"bytes-per-pixel", true},
};

// Wraps a global option as an integer Param, so it gets the same checks and messages as an
// operation's parameter. The Param borrows name's characters and lives only for this call.
bool integer_option(const std::string& name, const std::string& text, double min, double max, double& out,
                    std::string& error) {
  const Param p{name.c_str(), Kind::Integer, 0, min, max, ""};
  return parse_number(text, p, out, error);
}

// Sets a global option; false with a message.
bool set_global(const std::string& name, const std::string& value, Command& cmd, std::string& error) {
  // Receives each number as a double; the casts below come after the range check, so the value
  // fits its target type.
  double n = 0;
  if (name == "force") {
    cmd.force = true;
  } else if (name == "skip-existing") {
    cmd.skip_existing = true;
  } else if (name == "out-dir") {
    // --out-dir alone switches to batch mode, where all the files are inputs.
    cmd.batch = true;
    cmd.out_dir = value;
  } else if (name == "format") {
    // Only checks that the format exists; the text is stored as typed and looked up again when
    // compared with the output's extension.
    if (!find_format(value)) {
      error = "--format: unknown format '" + value + "' (tavrelo --help lists them)";
      return false;
    }
    cmd.format = value;
  } else if (name == "alpha") {
    if (value != "keep" && value != "include") {
      error = "--alpha: '" + value + "' is neither keep nor include";
      return false;
    }
    cmd.alpha = value == "keep" ? AlphaMode::Keep : AlphaMode::Include;
  } else if (name == "jobs") {
    if (!integer_option(name, value, 1, 1024, n, error)) return false;
    cmd.jobs = static_cast<unsigned>(n);
  } else if (name == "quality") {
    if (!integer_option(name, value, 1, 100, n, error)) return false;
    cmd.save.quality = static_cast<int>(n);
  } else if (name == "png-effort") {
    if (!integer_option(name, value, 0, 9, n, error)) return false;
    cmd.save.png_effort = static_cast<int>(n);
  } else if (name == "max-pixels") {
    // 1e15 is below 2^53, up to which a double holds every whole number exactly, so the limit is
    // stored as typed.
    if (!integer_option(name, value, 1, 1e15, n, error)) return false;
    cmd.limits.max_pixels = static_cast<std::uint64_t>(n);
  } else if (name == "bytes-per-pixel") {
    if (!integer_option(name, value, 1, 64, n, error)) return false;
    cmd.bytes_per_pixel = static_cast<int>(n);
  }
  return true;
}

}  // namespace

bool split_name(const std::string& path, std::string& stem, std::string& extension) {
  stem = base_name(path);
  const auto dot = stem.find_last_of('.');
  // A dot at position 0 starts a hidden name rather than an extension. With "a.tar.gz" the last
  // dot counts: stem "a.tar", extension "gz".
  if (dot == std::string::npos || dot == 0) {
    extension.clear();
    return false;
  }
  // The extension is taken before the stem is cut, as both come from the same string.
  extension = stem.substr(dot + 1);
  stem.resize(dot);
  return true;
}

std::string number_text(double v) {
  char text[40];
  // Ten significant digits keep 100000000 from being shown as 1e+08; the longest result, with sign
  // and exponent, is well within 40 bytes.
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

Parsed parse_command_line(const std::vector<std::string>& args, Command& cmd) {
  // Replaces the header's initial effort before any option is read, so --png-effort still wins and
  // --help shows this default.
  cmd.save.png_effort = default_png_effort();
  bool files_only = false;   // after "--"
  bool want_op = true;       // at the start, or after "then"
  bool chain_done = false;   // a file has been named
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" even "then" and names that start with a dash are files.
    if (files_only) {
      cmd.files.push_back(a);
      continue;
    }
    if (a == "--") {
      files_only = true;
      continue;
    }
    if (a.size() < 2 || a[0] != '-') {  // "-" is standard input or output
      // The first plain word is an operation, as is the one after each "then". Any other plain
      // word closes the chain, and from there "then" is an ordinary file name.
      if (want_op && !chain_done) {
        const Operation* op = find_operation(a);
        if (!op) return wrong("unknown operation '" + a + "' (tavrelo --help lists them)");
        Step step{op, {}};
        // Starts from the defaults in the order of op->params; the parameter branch below
        // overwrites them by the same index, so the two lists must stay parallel.
        for (const Param& p : op->params) step.values.v.push_back(p.fallback);
        cmd.steps.push_back(step);
        want_op = false;
      } else if (a == "then" && !chain_done) {
        want_op = true;
      } else {
        chain_done = true;
        cmd.files.push_back(a);
      }
      continue;
    }
    if (a == "-h" || a == "--help") {
      // Right after an operation, help covers that operation only. Before the first one, after
      // "then" or once a file is named, it is the full text.
      if (!cmd.steps.empty() && !chain_done && !want_op)
        print_operation(*cmd.steps.back().op);
      else
        print_help(cmd);
      return Parsed::Done;
    }
    if (a == "--version") {
      std::printf("tavrelo %s (%s)\n", TAVRELO_VERSION, codec_name().c_str());
      return Parsed::Done;
    }
    if (a.rfind("--", 0) != 0) return wrong("unknown option " + a + " (tavrelo --help lists them)");
    std::string name = a.substr(2), value;
    // Splits at the first '=', so "--out-dir=a=b" gives the value "a=b".
    const auto eq = name.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const GlobalOption* global = nullptr;
    for (const GlobalOption& g : kGlobals)
      if (name == g.name) global = &g;
    const Param* param = nullptr;
    std::size_t k = 0;
    // Parameters belong to the last operation and are accepted only until "then" or the first
    // file. Global options have no such limit.
    if (!global && !cmd.steps.empty() && !chain_done && !want_op) {
      const Operation& op = *cmd.steps.back().op;
      while (k < op.params.size() && name != op.params[k].name) ++k;
      if (k == op.params.size()) return wrong(std::string(op.name) + " has no parameter --" + name);
      param = &op.params[k];
    } else if (!global) {
      return wrong("unknown option --" + name +
                   (cmd.steps.empty() ? std::string(" (tavrelo --help lists them)")
                                      : std::string(" (an operation's parameters follow it)")));
    }
    // Here either param or global is set, as the branches above returned otherwise; that makes the
    // dereference valid.
    const bool takes_value = param || global->takes_value;
    if (!takes_value && inline_value) return wrong("--" + name + " takes no value");
    if (takes_value && !inline_value) {
      if (i + 1 >= args.size()) return wrong("--" + name + " needs a value");
      // Takes the next argument whatever it looks like, so a negative number such as "-20" is a
      // value and not an option.
      value = args[++i];
    }
    // An empty value (an unset variable, say) is an error, never a silent
    // change of what the rest of the command line means.
    if (takes_value && value.empty()) return wrong("--" + name + ": empty value");
    std::string error;
    if (param ? !parse_number(value, *param, cmd.steps.back().values.v[k], error)
              : !set_global(name, value, cmd, error))
      return wrong(error);
  }
  // These checks wait for the end because options may come in any order, for instance --out-dir
  // after the files.
  if (cmd.steps.empty()) return wrong(std::string("no operation given\n") + kUsage);
  if (want_op) return wrong("'then' needs an operation after it");
  if (cmd.force && cmd.skip_existing) return wrong("--force and --skip-existing exclude each other");
  for (const std::string& f : cmd.files)
    if (f.empty()) return wrong("an empty file name");
  if (!cmd.batch) {
    if (cmd.files.size() != 2) return wrong(std::string("need INPUT and OUTPUT (or --out-dir FOLDER)\n") + kUsage);
    const std::string& output = cmd.files[1];
    if (output == "-" && cmd.format.empty()) return wrong("standard output needs --format");
    std::string stem, extension;
    // Catches "--format png" with an output called x.jpg. Both sides are looked up, so two
    // spellings of one format agree; a name without an extension passes.
    if (output != "-" && !cmd.format.empty() && split_name(output, stem, extension)) {
      if (find_format(extension) != find_format(cmd.format))
        return wrong("--format " + cmd.format + " does not match the name " + output);
    }
  } else {
    if (cmd.files.empty()) return wrong(std::string("no INPUT given\n") + kUsage);
    for (const std::string& f : cmd.files)
      if (f == "-") return wrong("standard input (\"-\") is for one file, not a batch");
  }
  return Parsed::Run;
}

}  // namespace cli
