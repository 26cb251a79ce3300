// The tavrelo command line: options, the chain of operations, the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "image_file.h"

namespace cli {

struct Command {
  bool force = false, skip_existing = false;
  int bytes_per_pixel = 0;  // 0: the channels the library gets
  bool batch = false;  // --out-dir given
  std::string out_dir;
  std::string format;  // empty: from the output's name
  unsigned jobs = 0;   // 0: one per processor
  AlphaMode alpha = AlphaMode::Keep;
  SaveOptions save{90, 6};
  Limits limits{100000000};
  std::vector<Step> steps;
  std::vector<std::string> files;
};

enum class Parsed { Run, Done, Wrong };

// Run: `cmd` is complete. Done: help or version printed. Wrong: a message
// is on standard error (exit status 2).
Parsed parse_command_line(const std::vector<std::string>& args, Command& cmd);

// "range -3.402823466e+38 to 3.402823466e+38": numbers as --help prints them.
std::string number_text(double v);

// A path's last part split at its last dot ("photo.jpg": "photo", "jpg");
// false, with the whole name as the stem, for a name without a dot or with
// its only one in front (".png").
bool split_name(const std::string& path, std::string& stem, std::string& extension);

}  // namespace cli
