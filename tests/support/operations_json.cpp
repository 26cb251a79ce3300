// Writes the library's list of its exports (src/frame/operations.inc) as
// JSON on standard output, for checking other lists against it (the Python
// package's):
//   [{"name": "gfxBlur", "ordinal": 2, "decorated": "gfxBlur@20",
//     "command": "blur", "params": [{"name": "pixels", "kind": "pixels"},
//     .., {"name": "passes", "kind": "integer", "typical": 1, "low": 1,
//     "high": 2147483647}]}, ..]
#include <cstdio>

#include "operations.h"

int main() {
  const char* kinds[] = {"pixels", "target", "width", "height", "depth", "real", "integer"};
  std::printf("[");
  const char* sep = "\n";
  for (const test::Operation& op : test::operations()) {
    std::printf("%s  {\"name\": \"%s\", \"ordinal\": %d, \"decorated\": \"%s\", \"command\": \"%s\", \"params\": [",
                sep, op.name, op.ordinal, op.decorated().c_str(), op.command);
    const char* psep = "";
    for (const test::Param& p : op.params) {
      std::printf("%s{\"name\": \"%s\", \"kind\": \"%s\"", psep, p.name, kinds[static_cast<int>(p.kind)]);
      if (p.kind == test::Kind::Real || p.kind == test::Kind::Integer)
        std::printf(", \"typical\": %.17g, \"low\": %.17g, \"high\": %.17g", p.typical, p.low, p.high);
      std::printf("}");
      psep = ", ";
    }
    std::printf("]}");
    sep = ",\n";
  }
  std::printf("\n]\n");
  return 0;
}
