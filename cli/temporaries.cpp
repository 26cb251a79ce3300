#include "temporaries.h"

#include <atomic>

#include "files.h"

namespace cli {
namespace {

std::vector<std::string>& list() {
  static std::vector<std::string> paths;  // an empty entry is a free slot
  return paths;
}

}  // namespace

std::mutex& temporaries_lock() {
  static std::mutex lock;
  return lock;
}

int list_temporary(const std::string& path) {
  auto& paths = list();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) {
      paths[i] = path;
      return static_cast<int>(i);
    }
  }
  paths.push_back(path);
  return static_cast<int>(paths.size() - 1);
}

void unlist_temporary(int slot) {
  if (slot >= 0) list()[static_cast<std::size_t>(slot)].clear();
}

const std::vector<std::string>& listed_temporaries() { return list(); }

std::string temporary_name(const std::string& target, unsigned long process) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = ".tmp-" + std::to_string(process) + "-" + std::to_string(++counter);
  std::string base = base_name(target);
  const std::string folder = target.substr(0, target.size() - base.size());
  // Within the 255 bytes a name may have (on Windows 255 UTF-16 units,
  // never fewer than its UTF-8 bytes): a long name is cut, between two
  // characters, to make room for the suffix.
  const std::size_t limit = 255;
  if (base.size() + suffix.size() > limit) {
    std::size_t cut = limit - suffix.size();
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return folder + base + suffix;
}

}  // namespace cli
