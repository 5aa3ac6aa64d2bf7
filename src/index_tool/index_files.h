// The tool's files, through the platform's file services: the regular files
// of an area, an index read whole, a name found whatever its case, and a new
// index written beside its target and renamed into place, so that a build
// that fails or is interrupted leaves the old index as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vastor::index_tool {

// The most bytes an index file read whole may have: far more than any index
// (a head and 32,767 records are 426,099 bytes), far less than would strain
// the memory of a tool asked to check some other large file.
constexpr std::size_t largestIndexFile = 1 << 20;

// What went wrong, as one line naming the file and the cause.
struct FileError {
  std::string message;
};

// A signal asked the tool to end (its number); nothing was left half done.
struct Interrupted {
  int signal;
};

// The number of a signal that asks the tool to end, or 0.
using PendingSignal = std::function<int()>;
// Called now and then while an area's names are looked at: done and total.
using AreaProgress = std::function<void(std::size_t, std::size_t)>;

class IndexFiles {
 public:
  IndexFiles(FileSystem& files, PendingSignal pendingSignal);
  IndexFiles(const IndexFiles&) = delete;
  IndexFiles& operator=(const IndexFiles&) = delete;
  ~IndexFiles();  // lets go of the directory's lock

  // Holds the lock that vastor takes on the directory of its run, here the
  // directory of the file at path, for as long as this object lives: a
  // build never replaces the index under a run that reads it, nor writes
  // beside one. Held by another process: a FileError that names it. Where
  // no lock can be taken at all, the build goes on without one.
  void lockDirectoryOf(const std::string& path);

  // A path as the tool's user gave it, made absolute from the current directory.
  std::string absolute(const std::string& path);

  EntryKind kindOf(const std::string& path) { return files_.kindOf(path); }

  // Whether the file at path holds no byte (false when it cannot be told).
  bool isEmptyFile(const std::string& path);

  // The names of the regular files directly inside a directory (symbolic
  // links to regular files count; subdirectories are not entered).
  std::vector<std::string> regularFilesIn(const std::string& directory,
                                          const AreaProgress& progress);

  // The file itself when it exists, else one whose name differs from it in
  // case only (the first in byte order), else the path as given.
  std::string findWhateverCase(const std::string& path);

  // A whole index file; a directory, a device or a file far larger than any
  // index is an error.
  std::string readIndexFile(const std::string& path, const std::string& shown);

  // Writes the bytes to a new file beside the target and renames it over the
  // target. On any failure the new file is removed and the target untouched.
  void replaceFile(const std::string& path, const std::string& shown, std::string_view bytes);

 private:
  std::string createBeside(const std::string& path, const std::string& shown);
  void writeAll(int handle, const std::string& shown, std::string_view bytes);
  void checkSignal();

  FileSystem& files_;
  PendingSignal pendingSignal_;
  int lockHandle_ = -1;
};

}  // namespace vastor::index_tool
