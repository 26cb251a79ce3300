// The depth warning: a modal message box on Windows, a replaceable handler
// on Linux.
#pragma once

#if !defined(_WIN32)
#include <mutex>
#include <utility>
#endif

namespace tavrelo {

inline constexpr const char* kNo32Bit = "No support for 32-bit bitmap images... Exiting";
inline constexpr const char* kOnly24Bit = "Only 24-bit color images supported... Exiting";
inline constexpr const char* kOnly16Bit =
    "Only 16-bit and higher color images supported... Exiting";
inline constexpr const char* kWarningCaption = "Error";

// Shows the warning on the calling thread and returns once it is dismissed.
void depth_warning(const char* text);

#if !defined(_WIN32)
// A function the host installs with its context (the warning's handler,
// the memory handler), taken as one under a lock.
template <class Function>
class HostHandler {
 public:
  void set(Function f, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    function_ = f;
    context_ = f ? context : nullptr;
  }
  std::pair<Function, void*> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {function_, context_};
  }

 private:
  mutable std::mutex mutex_;
  Function function_ = nullptr;
  void* context_ = nullptr;
};
#endif

}  // namespace tavrelo
