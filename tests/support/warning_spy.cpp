#include "warning_spy.h"

#include <mutex>

#include "tavrelo.h"

#if defined(_WIN32)
#include <windows.h>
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
  latest.text = text ? text : "";
  latest.caption = caption ? caption : "";
  latest.style = style;
}

#if defined(_WIN32)

int WINAPI fake_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  record(reinterpret_cast<std::uintptr_t>(owner), text, caption, style);
  return IDOK;
}

// Finds USER32's MessageBoxA in the module's import address table and
// points it at the fake.
bool patch_import(HMODULE module) {
  auto base = reinterpret_cast<unsigned char*>(module);
  auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  for (auto imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name; ++imp) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), "USER32.dll") != 0) continue;
    auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), "MessageBoxA") != 0) continue;
      DWORD old;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old))
        return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&fake_message_box);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
      return true;
    }
  }
  return false;
}

#else

void handler(const char* caption, const char* text, void*) { record(0, text, caption, 0); }

#endif

}  // namespace

bool install_warning_hook() {
#if defined(_WIN32)
  HMODULE dll = GetModuleHandleA("Tavrelo.dll");
  return dll && patch_import(dll);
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
