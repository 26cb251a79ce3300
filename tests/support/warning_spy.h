// Captures depth warnings instead of showing them. On Linux through the
// library's handler; on Windows by patching Tavrelo.dll's import of
// MessageBoxA, so the real DLL is tested without a person at a screen.
#pragma once

#include <cstdint>
#include <string>

namespace test {

struct Warning {
  std::uintptr_t owner = 0;
  std::string text;
  std::string caption;
  unsigned style = 0;
};

// Routes every warning of the process to the spy; call once at start-up.
// False if the hook could not be installed.
bool install_warning_hook();

// Counts the warnings shown while it lives.
class WarningSpy {
 public:
  WarningSpy();
  ~WarningSpy();
  int count() const;
  Warning last() const;
};

}  // namespace test
