// tavrelo: applies the library's operations to image files, one after the
// other, to one file or to a batch of files in parallel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "chain.h"
#include "command_line.h"
#include "files.h"
#include "image_file.h"
#include "strips.h"
#include "tavrelo.h"

#if defined(_WIN32)
#include <windows.h>

#include "import_patch.h"
#include "win_text.h"
#endif

namespace {

using namespace cli;
using tavrelo::host::Pool;

// A line of the command's own on standard error; on a terminal it first
// clears the progress bar, which the next update draws again.
void say(const std::string& text) {
  static const bool tty = stderr_is_terminal();
  print_stderr(std::string(tty ? "\r\x1b[K" : "") + "tavrelo: " + text + "\n");
}

// The library's depth warning becomes part of the file's error.
#if defined(_WIN32)
int WINAPI depth_warning(HWND, LPCSTR text, LPCSTR, UINT) {
  note_depth_warning(text);
  return IDOK;
}
#else
void depth_warning(const char*, const char* text, void*) { note_depth_warning(text); }
#endif

#if defined(_WIN32)
// The DLL tells its host of no block it is refused: it leaves the image, or
// the strip it was given, as it was. Its blocks come from the C runtime's
// malloc and calloc, which the command watches in the DLL's imports: a
// refusal goes to the strip scheduler, which fails the call, so that a file
// partly filtered or not at all is never written as done.
// The C runtime's functions, as the DLL's imports held them: set before
// the imports point at the watch, which may run on any thread at once.
void* library_malloc;
void* library_calloc;
void* __cdecl watched_malloc(size_t bytes) {
  void* p = reinterpret_cast<void*(__cdecl*)(size_t)>(library_malloc)(bytes);
  if (!p) tavrelo::host::report_refused(bytes);
  return p;
}
void* __cdecl watched_calloc(size_t count, size_t size) {
  void* p = reinterpret_cast<void*(__cdecl*)(size_t, size_t)>(library_calloc)(count, size);
  if (!p) tavrelo::host::report_refused(count * size);
  return p;
}
void watch_library_memory() {
  HMODULE dll = GetModuleHandleA("Tavrelo.dll");
  tavrelo_tools::patch_import(dll, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&watched_malloc), &library_malloc);
  tavrelo_tools::patch_import(dll, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&watched_calloc), &library_calloc);
}
#endif

// The most an input may hold: what the largest image within the pixel
// limit takes uncompressed at 16-bit RGBA, and room for its metadata. A
// pipe that never ends, or gigabytes after an image, stop there.
std::uint64_t input_limit(const Limits& limits) {
  const std::uint64_t room = std::uint64_t{64} << 20, most = ~std::uint64_t{0};
  return limits.max_pixels > (most - room) / 8 ? most : room + 8 * limits.max_pixels;
}

enum class Outcome { Written, Skipped, Failed };

struct Job {
  std::string input, output;
  const OutputFormat* format = nullptr;
  std::string refused;  // set before the run: the file fails with this
};

// Runs the chain on one file, its operations on `pool`. `inputs` are the
// identities of every input of the run, none of which may be written.
Outcome run_file(const Command& cmd, const Job& job, const std::set<FileId>& inputs, Pool* pool,
                 std::string& error) {
  if (!job.refused.empty()) {
    error = job.refused;
    return Outcome::Failed;
  }
  const std::string& input = job.input;
  const std::string& output = job.output;
  const bool to_stdout = output == "-";
  if (to_stdout) {
    if (stdout_is_terminal()) {
      error = "standard output is a terminal: send it to a file or a pipe";
      return Outcome::Failed;
    }
    // Standard output may be the input too (>> a.png, 1<> a.png).
    FileId id;
    if (standard_id(1, id) && inputs.count(id)) {
      error = "standard output is the input itself; write the result elsewhere";
      return Outcome::Failed;
    }
  } else {
    const std::string problem = output_name_problem(output);
    if (!problem.empty()) {
      error = output + ": " + problem;
      return Outcome::Failed;
    }
    const PathKind kind = path_kind(output);
    if (kind == PathKind::Directory) {
      error = output + ": is a directory";
      return Outcome::Failed;
    }
    // The result replaces files only: renaming over a device or a FIFO
    // would take the node away from everyone else who uses it.
    if (kind == PathKind::Other) {
      error = output + ": is not a regular file";
      return Outcome::Failed;
    }
    const std::string folder = folder_of(output);
    const std::string folder_wrong = folder_problem(folder);
    if (!folder_wrong.empty()) {
      error = output + ": folder " + folder + " " + folder_wrong;
      return Outcome::Failed;
    }
    FileId id;
    if (kind != PathKind::Missing && file_id(output, id) && inputs.count(id)) {
      error = output + (output == input || !cmd.batch ? ": is the input itself" : ": is an input of this batch") +
              "; write the result elsewhere";
      return Outcome::Failed;
    }
    if (kind != PathKind::Missing && cmd.skip_existing) return Outcome::Skipped;
    if (kind != PathKind::Missing && !cmd.force) {
      error = output + ": exists (use --force to replace it, --skip-existing to leave it)";
      return Outcome::Failed;
    }
  }
  if (!job.format) {
    error = output + ": unknown output format (tavrelo --help lists them; or use --format)";
    return Outcome::Failed;
  }
  const std::string name = input == "-" ? "standard input" : input;
  std::vector<std::uint8_t> bytes;
  if (!read_file(input, input_limit(cmd.limits), &recognised, bytes, error)) return Outcome::Failed;
  Decoded decoded;
  if (!decode(bytes, cmd.limits, decoded, error)) {
    error = name + ": " + error;
    return Outcome::Failed;
  }
  std::vector<std::uint8_t>().swap(bytes);
  for (const std::string& n : decoded.notices) say(name + ": " + n);
  Image& img = decoded.image;
  if (!run_chain(img, cmd.steps, cmd.alpha, cmd.bytes_per_pixel, pool, error)) {
    error = name + ": " + error;
    return Outcome::Failed;
  }
  const std::string shown = to_stdout ? "standard output" : output;
  if (img.alpha && !job.format->alpha) {
    remove_alpha(img);
    say(shown + ": " + job.format->name + " holds no alpha channel; alpha left out");
  }
  MemoryStream memory;
  OutputFile file;
  Stream& out = to_stdout ? static_cast<Stream&>(memory) : file;
  if (!to_stdout && !file.open(output, error)) return Outcome::Failed;
  std::string reason;
  const bool encoded = encode(img, decoded.metadata.get(), *job.format, cmd.save, out, reason);
  // A failed write fails the file even where an encoder let it pass.
  if (!out.failure().empty()) {
    error = shown + ": cannot write: " + out.failure();
    return Outcome::Failed;  // the temporary file goes with `file`
  }
  if (!encoded) {
    error = shown + ": cannot encode " + job.format->name + ": " + reason;
    return Outcome::Failed;
  }
  if (to_stdout) return write_stdout(memory.bytes(), error) ? Outcome::Written : Outcome::Failed;
  return file.commit(error) ? Outcome::Written : Outcome::Failed;
}

Outcome run_guarded(const Command& cmd, const Job& job, const std::set<FileId>& inputs, Pool* pool,
                    std::string& error) {
  try {
    return run_file(cmd, job, inputs, pool, error);
  } catch (const std::bad_alloc&) {
    error = job.input + ": not enough memory";
  } catch (const std::exception& e) {
    error = job.input + ": " + e.what();
  }
  return Outcome::Failed;
}

// Progress of a batch: a bar on a terminal, plain lines otherwise.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : total_(total), tty_(stderr_is_terminal()), start_(std::chrono::steady_clock::now()) {}

  void done(const Job& job, Outcome outcome, const std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    ++done_;
    if (outcome == Outcome::Failed) {
      ++failed_;
      say(error);
    }
    if (!tty_) {
      const std::string head = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] ";
      if (outcome == Outcome::Written) say(head + job.input + " -> " + job.output);
      if (outcome == Outcome::Skipped) say(head + job.input + ": " + job.output + " exists, skipped");
      return;
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = spent / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    const std::size_t width = 30, filled = width * done_ / total_;
    char tail[64];
    std::snprintf(tail, sizeof tail, "] %zu/%zu files, %d:%02d left ", done_, total_, static_cast<int>(left) / 60,
                  static_cast<int>(left) % 60);
    print_stderr("\r[" + std::string(filled, '#') + std::string(width - filled, '-') + tail +
                 (done_ == total_ ? "\n" : ""));
  }
  std::size_t failed() const { return failed_; }

 private:
  std::mutex lock_;
  std::size_t total_, done_ = 0, failed_ = 0;
  bool tty_;
  std::chrono::steady_clock::time_point start_;
};

// A pool of up to `workers` workers. Where the system gives fewer threads,
// half of those it gave are kept: the limit met may be the address space
// that the threads' stacks share with the files' pixels (a 32-bit process
// fills it with some hundred threads). Says so, and goes on with those;
// `caller` counts the calling thread as a job.
std::unique_ptr<Pool> start_pool(unsigned workers, bool caller, const std::function<void()>& on_start = {}) {
  auto pool = std::make_unique<Pool>(0, on_start);
  try {
    pool->grow(workers);
  } catch (const std::exception& e) {
    const unsigned kept = pool->threads() / 2;
    pool.reset();
    pool = std::make_unique<Pool>(0, on_start);
    try {
      pool->grow(kept);
    } catch (const std::exception&) {
    }
    say("only " + std::to_string(std::max(pool->threads() + caller, 1u)) + " of " + std::to_string(workers + caller) +
        " jobs could be started (" + e.what() + "); going on with those");
  }
  return pool;
}

int run_batch(const Command& cmd) {
  const std::string folder = folder_problem(cmd.out_dir);
  if (!folder.empty()) {
    say(cmd.out_dir + ": " + (folder == "does not exist" ? "no such folder" : folder));
    return 2;
  }
  std::vector<Job> jobs;
  std::vector<std::string> unmatched;
  for (const std::string& name : cmd.files) {
    std::vector<std::string> found;
    std::string error;
    if (!expand_wildcards(name, found, error)) unmatched.push_back(error);
    for (const std::string& f : found) jobs.push_back({f, "", nullptr, ""});
  }
  const std::string sep = cmd.out_dir.back() == '/' || cmd.out_dir.back() == '\\' ? "" : "/";
  std::set<FileId> inputs;
  std::map<std::string, std::string> writers;  // output's name key -> input
  for (Job& job : jobs) {
    FileId id;
    if (file_id(job.input, id)) inputs.insert(id);
    std::string stem, extension;
    const bool has_extension = split_name(job.input, stem, extension);
    if (!cmd.format.empty()) {
      job.format = find_format(cmd.format);
      job.output = cmd.out_dir + sep + stem + "." + job.format->extensions[0];
    } else {
      job.format = find_format(extension);
      job.output = cmd.out_dir + sep + base_name(job.input);
      if (!job.format)
        job.refused = job.input + (has_extension ? ": tavrelo does not write ." + extension + " files"
                                                 : std::string(": has no extension to keep the format of")) +
                      "; choose an output format with --format";
    }
    if (path_kind(job.input) == PathKind::Directory) job.refused = job.input + ": is a directory";
    auto w = writers.emplace(name_key(job.output), job.input);
    if (!w.second && job.refused.empty())
      job.refused = job.input + ": " + w.first->second + " of this batch also writes " + job.output;
  }
  const std::size_t total = jobs.size() + unmatched.size();
  Progress progress(total);
  for (const std::string& error : unmatched) progress.done(Job{}, Outcome::Failed, error);
  // One pool for the files and their operations' strips: each file a job on
  // a worker, and the strips of a file's operations queued ahead of the
  // files not yet started, so that workers free from small files help with
  // a large one.
  const auto pool = start_pool(cmd.jobs ? cmd.jobs : processor_count(), false, [] { thread_local CodecThread codecs; });
  for (const Job& job : jobs) {
    pool->submit([&cmd, &job, &inputs, &pool, &progress] {
      std::string error;
      const Outcome outcome = run_guarded(cmd, job, inputs, pool.get(), error);
      progress.done(job, outcome, error);
    });
  }
  pool->wait();
  if (progress.failed()) {
    say(std::to_string(progress.failed()) + " of " + std::to_string(total) + " files failed");
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& args, const char* program) {
  // The library's depth warning goes into the file's error, not to a message box.
#if defined(_WIN32)
  tavrelo_tools::patch_import(GetModuleHandleA("Tavrelo.dll"), "USER32.dll", "MessageBoxA",
                              reinterpret_cast<void*>(&depth_warning));
  watch_library_memory();
#else
  tavreloSetWarningHandler(&depth_warning, nullptr);
#endif
  install_interrupt_cleanup();
  start_codecs(program);
  Command cmd;
  switch (parse_command_line(args, cmd)) {
    case Parsed::Done: return 0;
    case Parsed::Wrong: return 2;
    case Parsed::Run: break;
  }
  CodecThread codecs;
  if (cmd.batch) return run_batch(cmd);

  Job job{cmd.files[0], cmd.files[1], nullptr, ""};
  std::string stem, extension;
  split_name(job.output, stem, extension);
  job.format = find_format(cmd.format.empty() ? extension : cmd.format);
  std::set<FileId> inputs;
  FileId id;
  // Standard input may be a file too (< a.png), which the output must not be.
  if (job.input == "-" ? standard_id(0, id) : file_id(job.input, id)) inputs.insert(id);
  // One file: its operations on every job, this thread one of them.
  const auto pool = start_pool((cmd.jobs ? cmd.jobs : processor_count()) - 1, true);
  std::string error;
  const Outcome outcome = run_guarded(cmd, job, inputs, pool.get(), error);
  if (outcome == Outcome::Failed) say(error);
  if (outcome == Outcome::Skipped) say(job.output + " exists, skipped");
  return outcome == Outcome::Failed ? 1 : 0;
}

}  // namespace

#if defined(_WIN32)
// The wide-character entry point: arguments in any script, not only the
// ANSI code page's.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(cli::narrow(argv[i]));
  return run(args, "tavrelo");
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc), argv[0]); }
#endif
