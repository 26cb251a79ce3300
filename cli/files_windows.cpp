// Windows files: wide-character APIs throughout (any name, not only the
// ANSI code page's), identity by volume serial number and file index, and
// replacement by one MoveFileExW.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "files.h"
#include "temporaries.h"
#include "win_text.h"

namespace cli {

// Implements the same file layer on Win32: UTF-8 paths are widened at each call, and long_path()
// lifts the length limit. Error codes become text through system_reason(), which has to receive
// the code before another call replaces it. An output is created under a temporary name and
// listed, then flushed, closed and moved onto its target by commit(), or deleted by discard(). The
// lock on the list of temporaries covers creation, move and deletion; the console handler takes it
// and never gives it back, so no output gains its name once the cleanup has begun.
std::wstring widen(const std::string& text) {
  if (text.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string narrow(const std::wstring& text) {
  // The conversion fails for a length of 0, so empty text returns early. Otherwise the first call
  // measures and the second fills; with the length given explicitly, no terminator is counted or
  // written.
  if (text.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string system_reason(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1
  // as they are, as there are no arguments to fill them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"";
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break, which would break the one-line form of
  // the errors.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  if (!message.empty()) return narrow(message);
  // Codes without a system text still give a reason: 5 would read "error 0x00000005".
  char hex[32];
  std::snprintf(hex, sizeof hex, "error 0x%08lX", static_cast<unsigned long>(code));
  return hex;
}

namespace {

// Call it straight after the failed function, since any other system call may replace the stored
// code.
std::string last_reason() { return system_reason(GetLastError()); }

// The path for the file functions: beyond MAX_PATH as the full path with
// the \\?\ prefix, which lifts the limit (and which takes no "/" or "..",
// resolved here first).
std::wstring long_path(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // Asked with no buffer, the function returns the size needed including the terminator, or 0 on
  // failure; a failure therefore also takes the short way out and leaves the path as given.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n < 248) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  // On success the length comes back without the terminator, so it is below n. A value of n or
  // more means the full path has grown since it was measured, as when the current folder changed.
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\.\\", 0) == 0) return wide;  // a device
  // A share such as \\server\share\a.png becomes \\?\UNC\server\share\a.png, losing its first two
  // backslashes; C:\dir\a.png becomes \\?\C:\dir\a.png.
  return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool write_all(HANDLE h, const void* data, std::size_t size, DWORD& code) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile counts in 32 bits, so a larger size would be cut short by the cast. Pieces are at
    // most 16 MiB: 40 MiB goes out as 16, 16 and 8.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 24));
    DWORD done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr)) {
      code = GetLastError();
      return false;
    }
    p += done;
    size -= done;
  }
  return true;
}

// Volume serial number and file index of an existing path, following links.
bool identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Asking only for attributes and sharing everything lets this succeed on files that others have
  // open. Without BACKUP_SEMANTICS a folder could not be opened at all.
  HANDLE h = CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

// Changes letters one for one, so the length stays the same. Device names, wildcard matches and
// name_key() all compare text folded this way.
std::wstring upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// * and ? against a whole name, ignoring case, as Windows names do.
bool matches(const std::wstring& pattern, const std::wstring& name) {
  // The comparison itself is exact: the caller must pass both strings through upper() first, as
  // expand_wildcards() does.
  std::size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      // Notes the star and lets it match nothing at first; `resume` is where the name continues
      // after what the star has taken.
      star = p++;
      resume = n;
    } else if (star != std::wstring::npos) {
      // On a mismatch the latest star takes one more character and the rest of the pattern starts
      // again. With *.JPG against A.B.JPG, the first dot matches but J fails on B, so the star
      // grows until it covers A.B and the rest fits.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The name is used up, so what remains of the pattern may only be stars, which match nothing.
  return p == pattern.size();
}

bool is_console(DWORD which) {
  DWORD mode;
  // GetConsoleMode fails for a file or a pipe, which makes it the test for a real console.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

BOOL WINAPI on_interrupt(DWORD) {
  // The system runs this handler on a thread of its own, so it may wait for a worker that is in
  // the middle of a move.
  temporaries_lock().lock();  // kept: nothing is renamed from here on
  for (const std::string& path : listed_temporaries())
    if (!path.empty()) DeleteFileW(long_path(path).c_str());
  // The files were opened for deletion by others: they are gone once the
  // process's handles close.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

PathKind path_kind(const std::string& path) {
  // The attributes are those of a link itself, not of what it leads to, so a dangling file link
  // still counts as a File.
  const DWORD a = GetFileAttributesW(long_path(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory
         : (a & FILE_ATTRIBUTE_DEVICE)  ? PathKind::Other
                                        : PathKind::File;
}

// A name of more than 255 UTF-16 units, which no Windows file system takes
// (nor says so: the lookup finds nothing).
bool name_too_long(const std::string& path) {
  const std::wstring wide = widen(path);
  std::size_t start = 0;
  // Runs one step past the end so that the last part is checked too. A part of 255 units passes
  // and one of 256 does not; the count is made after widening because UTF-8 bytes would overstate
  // names with accents.
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i == wide.size() || wide[i] == L'\\' || wide[i] == L'/') {
      if (i - start > 255) return true;
      start = i + 1;
    }
  }
  return false;
}

std::string folder_problem(const std::string& folder) {
  if (name_too_long(folder)) return "cannot be used: " + system_reason(ERROR_FILENAME_EXCED_RANGE);
  const DWORD a = GetFileAttributesW(long_path(folder).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    // Saved at once, since the code decides the wording and is needed again for the reason.
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "does not exist"
                                                                        : "cannot be used: " + system_reason(code);
  }
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? "" : "is not a folder";
}

std::string output_name_problem(const std::string& path) {
  if (name_too_long(base_name(path))) return system_reason(ERROR_FILENAME_EXCED_RANGE);
  // The part before the first dot, less trailing spaces, names a device
  // in any folder and with any extension: aux.png is AUX.
  std::wstring stem = upper(widen(base_name(path)));
  // Without a dot, find gives npos and substr keeps the whole name.
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  bool device = false;
  for (const wchar_t* d : kDevices) device = device || stem == d;
  // Only a single digit from 1 to 9, or a superscript 1, 2 or 3, makes a port name: COM1 is
  // refused, while COM0 and COM10 pass. No entry of kDevices has four letters, so assigning
  // `device` here cannot undo a match from the loop.
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
    device = (stem[3] >= L'1' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
             stem[3] == L'\u00B3';
  return device ? "is a device name on Windows (" + narrow(stem) + "), which no file can have; choose another name"
                : "";
}

InputFile::~InputFile() {
  // The standard handle belongs to the process and is left open.
  if (handle_ != -1 && !standard_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InputFile::open(const std::string& path, std::string& error) {
  standard_ = path == "-";
  name_ = standard_ ? "standard input" : path;
  // CreateFileW would refuse a folder with a bare access error, so the check comes first to give
  // the clearer message.
  if (!standard_ && path_kind(path) == PathKind::Directory) {
    error = name_ + ": is a directory";
    return false;
  }
  HANDLE h = standard_ ? GetStdHandle(STD_INPUT_HANDLE)
                       : CreateFileW(long_path(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // GetStdHandle gives null, not INVALID_HANDLE_VALUE, when the process has no standard input.
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    error = name_ + ": cannot open: " + last_reason();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  LARGE_INTEGER size;
  // Pipes and consoles have no size, so size_ keeps its -1.
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) size_ = size.QuadPart;
  return true;
}

std::int64_t InputFile::read(void* data, std::size_t room, std::string& error) {
  DWORD n = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 16 MiB. A result smaller than `room`
  // therefore does not mean the end of the input; only 0 does.
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, static_cast<DWORD>(std::min<std::size_t>(room, 1u << 24)), &n,
                nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer closed the pipe: the end
    error = name_ + ": cannot read: " + last_reason();
    return -1;
  }
  return n;
}

bool file_id(const std::string& path, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!identity(path, info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  // The file index comes as two 32-bit halves, and both are needed to tell files apart.
  id.high = info.nFileIndexHigh;
  id.low = info.nFileIndexLow;
  return true;
}

bool standard_id(int which, FileId& id) {
  HANDLE h = GetStdHandle(which == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  // Only disk files have an identity worth comparing; a pipe, a console or an absent handle gives
  // false.
  if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(h, &info))
    return false;
  id.volume = info.dwVolumeSerialNumber;
  id.high = info.nFileIndexHigh;
  id.low = info.nFileIndexLow;
  return true;
}

std::string base_name(const std::string& path) {
  // The colon counts as a separator because "C:x.png" names x.png in the current folder of drive
  // C.
  const auto cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The separator is kept where dropping it would name another folder: "C:" alone means the drive's
// current folder, not its root.
std::string folder_of(const std::string& path) {
  const auto cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  // "C:\x" is in "C:\", "C:x" in "C:", "\x" in "\".
  return path.substr(0, cut == 0 || path[cut] == ':' || (cut == 2 && path[1] == ':') ? cut + 1 : cut);
}

// Folding is done on UTF-16 so that letters beyond ASCII are covered too: "a.png" and "A.PNG"
// share the key "A.PNG".
std::string name_key(const std::string& path) { return narrow(upper(widen(path))); }

bool OutputFile::open(const std::string& target, std::string& error) {
  // Must run before the lock below, which discard() takes as well and which cannot be taken twice
  // by one thread.
  discard();
  target_ = target;
  // Creation and listing form one step for the interrupt handler, which would otherwise miss a
  // file created but not yet listed.
  std::lock_guard<std::mutex> hold(temporaries_lock());
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < 100; ++tries) {
    temporary_ = temporary_name(target, GetCurrentProcessId());
    // Others may delete it (the interrupt handler does, while a worker
    // still writes), never write it.
    h = CreateFileW(long_path(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW never opens an existing file. A name already taken leads to another try, up to
    // 100 in all; any other error ends the loop and is reported.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = target + ": cannot write: " + last_reason();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  slot_ = list_temporary(temporary_);
  return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
  DWORD code = 0;
  if (write_all(as_handle(handle_), data, size, code)) return true;
  fail(system_reason(code));
  return false;
}

std::int64_t OutputFile::seek(std::int64_t offset, Whence whence) {
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  // Returns the new position from the start of the file, whichever origin was used, so an offset
  // of 0 from kCurrent just asks where it stands.
  if (!SetFilePointerEx(as_handle(handle_), to, &at,
                        whence == kSet ? FILE_BEGIN : whence == kCurrent ? FILE_CURRENT : FILE_END)) {
    fail(last_reason());
    return -1;
  }
  return at.QuadPart;
}

std::int64_t OutputFile::read(void* data, std::size_t size) {
  DWORD n = 0;
  // At most 16 MiB per call, as in InputFile::read; a caller wanting more has to call again.
  if (!ReadFile(as_handle(handle_), data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 24)), &n,
                nullptr)) {
    fail(last_reason());
    return -1;
  }
  return n;
}

bool OutputFile::commit(std::string& error) {
  HANDLE h = as_handle(handle_);
  // The handle is closed below whatever happens, so it is forgotten first; discard() on the
  // failure path would otherwise close it twice.
  handle_ = -1;
  DWORD code = 0;
  // Flushed before the move, so that the target's name is not given to data still waiting in the
  // cache. A later failure to close does not hide the first error.
  if (!FlushFileBuffers(h)) code = GetLastError();
  if (!CloseHandle(h) && !code) code = GetLastError();
  if (!code) {
    std::lock_guard<std::mutex> hold(temporaries_lock());
    // One step: the target is the old file or the new one, never missing.
    if (!MoveFileExW(long_path(temporary_).c_str(), long_path(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      code = GetLastError();
    } else {
      // Once the slot is given up, discard() and the destructor leave the finished file alone.
      unlist_temporary(slot_);
      slot_ = -1;
    }
  }
  if (code) {
    error = target_ + ": cannot write: " + system_reason(code);
    // Runs after the lock's scope has ended, as it takes the lock itself to delete the temporary
    // file.
    discard();
    return false;
  }
  return true;
}

void OutputFile::discard() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
  // The slot shows that a temporary file of this object still exists. After a failed open(), a
  // commit() or an earlier discard() it is -1, and nothing is deleted.
  if (slot_ >= 0) {
    std::lock_guard<std::mutex> hold(temporaries_lock());
    DeleteFileW(long_path(temporary_).c_str());
    unlist_temporary(slot_);
    slot_ = -1;
  }
}

bool write_stdout(const std::vector<std::uint8_t>& bytes, std::string& error) {
  DWORD code = 0;
  // Goes to the handle directly, past the C runtime, whose text mode would turn each line feed
  // into two bytes and ruin binary data.
  if (!write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size(), code)) {
    error = "standard output: cannot write: " + system_reason(code);
    return false;
  }
  return true;
}

bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }

void install_interrupt_cleanup() {
  SetConsoleCtrlHandler(on_interrupt, TRUE);
  // The progress bar's "clear line" needs the console's terminal mode.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  // When standard error is redirected, GetConsoleMode fails and nothing is changed.
  if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool expand_wildcards(const std::string& name, std::vector<std::string>& files, std::string& error) {
  const auto cut = name.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  const std::string pattern = name.substr(folder.size());
  if (pattern.find_first_of("*?") == std::string::npos) {
    files.push_back(name);
    return true;
  }
  WIN32_FIND_DATAW found;
  // A failed search is not reported by itself; it leaves `names` empty and ends in the "no file
  // matches" error below.
  HANDLE h = FindFirstFileExW(long_path(name).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::pair<std::wstring, std::string>> names;  // sort key, file
  if (h != INVALID_HANDLE_VALUE) {
    const std::wstring want = upper(widen(pattern));
    do {
      // FindFirstFile also matches short 8.3 names ("*.jpg" finds "a.jpeg"):
      // the long name must match too.
      const std::wstring got = upper(found.cFileName);
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && matches(want, got))
        names.emplace_back(got, folder + narrow(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  // Also reached when the pattern fits only folders. `files` is untouched in this case, as names
  // are added to it only after the whole search.
  if (names.empty()) {
    error = name + ": no file matches";
    return false;
  }
  // Pairs sort by the upper-case name first, so b.png and A.png come out as A.png, b.png, each in
  // its own spelling.
  std::sort(names.begin(), names.end());
  for (auto& n : names) files.push_back(n.second);
  return true;
}

void print_stderr(const std::string& text) {
  static std::mutex lock;
  // One lock covers both branches, so texts from several threads do not mix.
  std::lock_guard<std::mutex> hold(lock);
  if (is_console(STD_ERROR_HANDLE)) {
    // The console shows UTF-16, whatever its code page.
    const std::wstring wide = widen(text);
    DWORD done;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

unsigned processor_count() {
  DWORD_PTR process, system;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
    // becomes 1010, 1000, then 0, giving 3.
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

}  // namespace cli
