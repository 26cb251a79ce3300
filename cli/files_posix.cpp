// POSIX files: descriptors, dev/inode identity, rename(2).
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "files.h"
#include "temporaries.h"

namespace cli {
namespace {

// Implements the file layer with plain descriptors, where every failure becomes one line built
// from errno by reason(). Input goes from open() through read(). Output goes to a temporary file
// that commit() flushes, closes and renames, or that discard() removes. Writers and the interrupt
// thread share the list of temporaries and its lock: creation, rename and removal happen under it,
// and the thread takes it for good before deleting. install_interrupt_cleanup() must run before
// other threads start, because they inherit its signal mask.
std::string reason(int code) { return std::strerror(code); }

// write(2) may take only part of the data, so the loop advances by what was taken: of 100 bytes
// with 60 accepted, 40 are offered next. EINTR means nothing was written and the call is repeated.
// The error goes out through `code`, so later calls that change errno cannot spoil the message.
bool write_all(int fd, const void* data, std::size_t size, int& code) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PathKind path_kind(const std::string& path) {
  struct stat st;
  // stat follows links, so it fails on a dangling one; lstat looks at the link itself and finds
  // the name taken.
  if (stat(path.c_str(), &st) != 0) return lstat(path.c_str(), &st) == 0 ? PathKind::File : PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

std::string folder_problem(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? "does not exist" : "cannot be used: " + reason(errno);
  return S_ISDIR(st.st_mode) ? "" : "is not a folder";
}

std::string output_name_problem(const std::string&) { return ""; }

InputFile::~InputFile() {
  // Descriptor 0 belongs to the process and stays open.
  if (handle_ >= 0 && !standard_) ::close(static_cast<int>(handle_));
}

bool InputFile::open(const std::string& path, std::string& error) {
  standard_ = path == "-";
  name_ = standard_ ? "standard input" : path;
  const int fd = standard_ ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = name_ + ": cannot open: " + reason(errno);
    return false;
  }
  // Stored before the directory check, so that the destructor closes the descriptor when that
  // check fails.
  handle_ = fd;
  struct stat st;
  // Opening a directory read-only succeeds on POSIX and only reading it fails, hence the explicit
  // test.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = name_ + ": is a directory";
    return false;
  }
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::int64_t>(st.st_size);
  return true;
}

std::int64_t InputFile::read(void* data, std::size_t room, std::string& error) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle_), data, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) error = name_ + ": cannot read: " + reason(errno);
  return n;
}

bool file_id(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.high = 0;
  id.low = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool standard_id(int which, FileId& id) {
  struct stat st;
  // Pipes and terminals give false, as they are no file that an output could overwrite.
  if (fstat(which, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.high = 0;
  id.low = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // "a/b.png" gives "a", "b.png" gives ".", and "/b.png" gives "/", since cutting at position 0
  // would leave an empty path.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_key(const std::string& path) { return path; }

bool OutputFile::open(const std::string& target, std::string& error) {
  // Drops any unfinished earlier output. It must come before the lock is taken, because discard()
  // locks the same non-recursive mutex.
  discard();
  target_ = target;
  // Held from creation until the file is listed, so the interrupt thread cannot run in between and
  // leave an unlisted temporary behind.
  std::lock_guard<std::mutex> hold(temporaries_lock());
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temporary_ = temporary_name(target, static_cast<unsigned long>(getpid()));
    // O_EXCL refuses a name that exists, so no other file is overwritten; only that case is tried
    // again, up to 100 times. O_RDWR lets read() fetch back what was written.
    fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = target + ": cannot write: " + reason(errno);
    return false;
  }
  // A file replaced keeps its permissions (a private 0600 file stays so).
  struct stat old;
  // fchmod is not narrowed by the umask, unlike the mode given to open. The mask 0777 leaves out
  // the set-id and sticky bits.
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 0777);
  handle_ = fd;
  slot_ = list_temporary(temporary_);
  return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
  int code = 0;
  if (write_all(static_cast<int>(handle_), data, size, code)) return true;
  fail(reason(code));
  return false;
}

std::int64_t OutputFile::seek(std::int64_t offset, Whence whence) {
  const off_t at = lseek(static_cast<int>(handle_), static_cast<off_t>(offset),
                         whence == kSet ? SEEK_SET : whence == kCurrent ? SEEK_CUR : SEEK_END);
  if (at < 0) fail(reason(errno));
  return at;
}

std::int64_t OutputFile::read(void* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle_), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail(reason(errno));
  return n;
}

bool OutputFile::commit(std::string& error) {
  const int fd = static_cast<int>(handle_);
  // Cleared first, so that discard() on the failure path does not close the descriptor a second
  // time.
  handle_ = -1;
  int code = 0;
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file. The first error is the one reported.
  if (fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && !code) code = errno;
  if (!code) {
    std::lock_guard<std::mutex> hold(temporaries_lock());
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      code = errno;
    } else {
      // With the slot given up, discard() and the destructor have nothing left to remove.
      unlist_temporary(slot_);
      slot_ = -1;
    }
  }
  if (code) {
    error = target_ + ": cannot write: " + reason(code);
    discard();
    return false;
  }
  // The new name on disk too, as far as the folder allows.
  const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_CLOEXEC);
  // The result already stands under its name, so a failure here is not reported.
  if (folder >= 0) {
    fsync(folder);
    ::close(folder);
  }
  return true;
}

void OutputFile::discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  // A slot is held only between a successful open() and the rename, so a repeated call, or one
  // after commit(), deletes nothing.
  if (slot_ >= 0) {
    std::lock_guard<std::mutex> hold(temporaries_lock());
    unlink(temporary_.c_str());
    unlist_temporary(slot_);
    slot_ = -1;
  }
}

bool write_stdout(const std::vector<std::uint8_t>& bytes, std::string& error) {
  int code = 0;
  if (!write_all(1, bytes.data(), bytes.size(), code)) {
    error = "standard output: cannot write: " + reason(code);
    return false;
  }
  return true;
}

bool stdout_is_terminal() { return isatty(1) != 0; }
bool stderr_is_terminal() { return isatty(2) != 0; }

namespace {

sigset_t stops;  // the signals that end a run, once the cleanup is installed

void wait_for_stop() {
  int sig = 0;
  // The signals are blocked in every thread, so they stay pending until sigwait takes one here, in
  // ordinary thread context where locking is allowed.
  if (sigwait(&stops, &sig) != 0) return;
  temporaries_lock().lock();  // kept: nothing is renamed from here on
  for (const std::string& path : listed_temporaries())
    if (!path.empty()) unlink(path.c_str());
  // Ends as the signal would have ended it.
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  // The signal is still blocked in this thread; unblocked, raise() delivers it with the default
  // action, and the parent sees a death by signal. The _exit is the fallback, with 130 for SIGINT
  // (128 + 2).
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void install_interrupt_cleanup() {
  // A write to a closed pipe fails with EPIPE and is reported like any
  // other failed write.
  signal(SIGPIPE, SIG_IGN);
  sigemptyset(&stops);
  int caught = 0;
  // A signal inherited as ignored (nohup, a script's background job) stays
  // ignored: blocked, it would be waited for and end the run.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&stops, sig);
    ++caught;
  }
  if (!caught) return;
  // Threads started later inherit this mask. One started earlier would still receive the signals
  // and end the process without the cleanup.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // The signals wait for one thread of their own, which may take locks.
  // Without one they end the process as they would have.
  try {
    std::thread(wait_for_stop).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  }
}

bool expand_wildcards(const std::string& name, std::vector<std::string>& files, std::string&) {
  files.push_back(name);
  return true;
}

void print_stderr(const std::string& text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

unsigned processor_count() {
  // The processors this process may run on, which its CPU affinity (a
  // container's, say) may make fewer than the machine has.
  cpu_set_t set;
  // The call can fail, for instance where the machine has more processors than a cpu_set_t holds;
  // the count then comes from the library, which may answer 0 for unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace cli
