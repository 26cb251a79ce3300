// The depth warning: a modal message box on Windows, a replaceable handler
// on Linux.
#pragma once

namespace tavrelo {

inline constexpr const char* kNo32Bit = "No support for 32-bit bitmap images... Exiting";
inline constexpr const char* kOnly24Bit = "Only 24-bit color images supported... Exiting";
inline constexpr const char* kOnly16Bit =
    "Only 16-bit and higher color images supported... Exiting";
inline constexpr const char* kWarningCaption = "Error";

// Shows the warning on the calling thread and returns once it is dismissed.
void depth_warning(const char* text);

}  // namespace tavrelo
