// Reading an input whole, within a bound: the same on every platform over
// the platform's InputFile.
#include <new>

#include "files.h"

namespace cli {

bool read_file(const std::string& path, std::uint64_t limit, bool (*recognised)(const std::uint8_t*, std::size_t),
               std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string name = path == "-" ? "standard input" : path;
  InputFile in;
  if (!in.open(path, error)) return false;
  const std::string too_large = name + ": more than " + std::to_string(limit) +
                                " bytes, more than any image within the pixel limit takes (raise it with --max-pixels)";
  if (in.size() >= 0 && static_cast<std::uint64_t>(in.size()) > limit) {
    error = too_large;
    return false;
  }
  bytes.clear();
  // The first bytes tell the format: an input of none (a pipe from
  // /dev/zero, say) is not read on.
  const std::size_t probe = 1 << 16;
  bool probed = false;
  try {
    if (in.size() >= 0) bytes.reserve(static_cast<std::size_t>(in.size()));
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      const std::int64_t n = in.read(chunk.data(), chunk.size(), error);
      if (n < 0) return false;
      if (n == 0) break;
      if (bytes.size() + static_cast<std::uint64_t>(n) > limit) {
        error = too_large;
        return false;
      }
      bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
      if (!probed && bytes.size() >= probe) {
        probed = true;
        if (!recognised(bytes.data(), bytes.size())) return true;
      }
    }
  } catch (const std::bad_alloc&) {
    error = name + ": not enough memory to read it";
    return false;
  }
  if (bytes.empty()) {
    error = name + ": empty file";
    return false;
  }
  return true;
}

}  // namespace cli
