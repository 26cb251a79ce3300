// The targets a benchmark run is held to: each printed as a line, and
// appended to a file as "met|MISSED|unmeasured <value> <target> <ratio>",
// from which `make bench` lists the ones missed.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// The value after option `name` on the command line, taken out of argv
// with its name; null when it is not there.
const char* take_option(int& argc, char** argv, const char* name);

class Targets {
 public:
  // `file` may be null: the lines are only printed.
  Targets(const char* title, const char* file);
  ~Targets();
  void check(const std::string& ratio, double value, double target);
  // A target that could not be measured in this run, and why.
  void skip(const std::string& ratio, const std::string& why);

 private:
  std::FILE* out_;
  int missed_ = 0;
};

}  // namespace bench
