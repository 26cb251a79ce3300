// The platform's files, for the command: paths are UTF-8 on every platform.
// Every failure comes back as one line that names the file and gives the
// system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream.h"

namespace cli {

// A symbolic link that leads nowhere is a File: a name that exists.
enum class PathKind { Missing, File, Directory, Other };
PathKind path_kind(const std::string& path);

// Empty when `folder` is a folder, else what is wrong: "does not exist",
// "is not a folder", or "cannot be used: " and the system's reason ("File
// name too long").
std::string folder_problem(const std::string& folder);

// Empty when `path` may name an output, else why not (on Windows, device
// names such as CON or aux.png, which no file can take).
std::string output_name_problem(const std::string& path);

// A file being read, or standard input for "-".
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  bool open(const std::string& path, std::string& error);
  // The size of a regular file, -1 for pipes and devices.
  std::int64_t size() const { return size_; }
  // Up to `room` bytes; 0 at the end, -1 with `error` set.
  std::int64_t read(void* data, std::size_t room, std::string& error);

 private:
  std::string name_;
  std::intptr_t handle_ = -1;
  bool standard_ = false;
  std::int64_t size_ = -1;
};

// The whole file, or standard input for "-", but never more than `limit`
// bytes: a larger input fails without being read to its end. When its
// first bytes are of no format `recognised` knows, only those are read
// (the decoder then says what they are not).
bool read_file(const std::string& path, std::uint64_t limit, bool (*recognised)(const std::uint8_t*, std::size_t),
               std::vector<std::uint8_t>& bytes, std::string& error);

// What makes a file itself: its device (volume serial number) and file
// number (index), the same however the path is spelt, whatever links lead
// there. False when the path names nothing.
struct FileId {
  std::uint64_t volume = 0, high = 0, low = 0;
  bool operator<(const FileId& o) const {
    return volume != o.volume ? volume < o.volume : high != o.high ? high < o.high : low < o.low;
  }
};
bool file_id(const std::string& path, FileId& id);
// The same for standard input (0) or output (1), when it is a regular file.
bool standard_id(int which, FileId& id);

// The last part of a path, and the folder before it ("." for none).
std::string base_name(const std::string& path);
std::string folder_of(const std::string& path);

// A key under which two names of one output compare equal (letter case on
// Windows, where names ignore it).
std::string name_key(const std::string& path);

// A result file. It is written to a temporary file in the target's folder
// and takes the target's name only in commit(), by one rename that replaces
// any file of that name. Until then the target is untouched, and the
// temporary file goes away on discard(), on destruction and when the
// process is interrupted (install_interrupt_cleanup).
class OutputFile : public Stream {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override { discard(); }

  bool open(const std::string& target, std::string& error);
  // Flushes the data to disk, closes the file and renames it into place.
  bool commit(std::string& error);
  void discard();

  bool write(const void* data, std::size_t size) override;
  std::int64_t seek(std::int64_t offset, Whence whence) override;
  std::int64_t read(void* data, std::size_t size) override;

 private:
  std::string target_, temporary_;
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows handle
  int slot_ = -1;              // in the list the interrupt handler clears
};

bool write_stdout(const std::vector<std::uint8_t>& bytes, std::string& error);
bool stdout_is_terminal();
bool stderr_is_terminal();

// From here on SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and closing
// the console on Windows) remove every temporary file before the process
// ends; those the process inherited as ignored stay ignored. Call it before
// any other thread starts.
void install_interrupt_cleanup();

// A batch input: on Windows, where no shell expands wildcards, a name with
// * or ? becomes the files it matches, in name order; elsewhere the shell
// has done that and the name stands for itself.
bool expand_wildcards(const std::string& name, std::vector<std::string>& files, std::string& error);

// Writes the text to standard error as it is, whole even when threads
// write at once.
void print_stderr(const std::string& text);

unsigned processor_count();

}  // namespace cli
