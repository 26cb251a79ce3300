#include "temporaries.h"

#include <atomic>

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
  return target + ".tmp-" + std::to_string(process) + "-" + std::to_string(++counter);
}

}  // namespace cli
