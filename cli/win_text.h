// Windows only: UTF-8 and the UTF-16 of the wide-character APIs, and the
// system's text for an error code.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

namespace cli {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
// FormatMessage's text without its final full stop, or the code in hex.
std::string system_reason(DWORD code);

}  // namespace cli
#endif
