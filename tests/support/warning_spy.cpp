/*
 * Both platform hooks end in record, which raises a process-wide count and overwrites the latest
 * warning. One mutex guards the two, as warnings may come from several threads. WarningSpy holds
 * no state of its own: constructing one clears the shared record, including what an earlier spy
 * still alive had counted.
 */
#include "warning_spy.h"

#include <mutex>

#include "tavrelo.h"

#if defined(_WIN32)
#include <windows.h>

#include "../../cli/import_patch.h"
#endif

namespace test {
namespace {

std::mutex spy_mutex;
int shown = 0;
Warning latest;

void record(std::uintptr_t owner, const char* text, const char* caption, unsigned style) {
  std::lock_guard<std::mutex> lock(spy_mutex);
  ++shown;
  latest.owner = owner;
  // Null is stored as empty, since assigning a null pointer to std::string is undefined.
  latest.text = text ? text : "";
  latest.caption = caption ? caption : "";
  latest.style = style;
}

#if defined(_WIN32)

int WINAPI fake_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  record(reinterpret_cast<std::uintptr_t>(owner), text, caption, style);
  return IDOK;
}

#else

// The library gives caption first, record takes text first; owner and style stay 0.
void handler(const char* caption, const char* text, void*) { record(0, text, caption, 0); }

#endif

}  // namespace

bool install_warning_hook() {
#if defined(_WIN32)
#if defined(TAVRELO_STATIC)
  HMODULE library = GetModuleHandleA(nullptr);  // linked into the test itself
#else
  HMODULE library = GetModuleHandleA("Tavrelo.dll");
#endif
  return tavrelo_tools::patch_import(library, "USER32.dll", "MessageBoxA",
                                     reinterpret_cast<void*>(&fake_message_box));
#else
  tavreloSetWarningHandler(&handler, nullptr);
  return true;
#endif
}

WarningSpy::WarningSpy() {
  std::lock_guard<std::mutex> lock(spy_mutex);
  shown = 0;
  latest = Warning{};
}

WarningSpy::~WarningSpy() = default;

int WarningSpy::count() const {
  std::lock_guard<std::mutex> lock(spy_mutex);
  return shown;
}

Warning WarningSpy::last() const {
  std::lock_guard<std::mutex> lock(spy_mutex);
  return latest;
}

}  // namespace test
