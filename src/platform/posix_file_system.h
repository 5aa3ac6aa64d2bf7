// The file services on POSIX calls. Handles are file descriptors. Positioned
// reads of a file opened for reading go through a read-only shared map of it,
// so that the index scan's millions of small reads cost no system call each;
// a file that cannot be mapped, and the part of a file beyond its map, are
// read with pread. A file that shrinks under its map never crashes a read;
// the bytes past its new end within its last page read as zeros, as the
// zero fill after a short read would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vastor {

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;  // unmaps and closes the handles still open

  int currentDirectory(std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  EntryKind kindOf(const std::string& path) override;

  int openFile(const std::string& path, FileAccess access, int& handle) override;
  int createFile(const std::string& path) override;
  int openOutputFile(const std::string& path, int& handle, OutputFacts& facts) override;
  int identifyPath(const std::string& path, FileIdentity& identity) override;

  long readFile(int handle, void* buffer, std::size_t count) override;
  long readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) override;
  FileMap* mapOf(int handle) override;
  long writeFile(int handle, const void* data, std::size_t count) override;
  int truncateFile(int handle, std::int64_t length) override;
  int fileSize(int handle, std::int64_t& size) override;
  int identify(int handle, FileIdentity& identity) override;
  int closeFile(int handle) override;
  int syncFile(int handle) override;
  int renameFile(const std::string& from, const std::string& to) override;
  int removeFile(const std::string& path) override;
  // flock on a descriptor of the directory; the holder from /proc/locks.
  int lockDirectory(const std::string& path, int& handle, LockHolder& holder) override;

 private:
  // A map with what the copies out of it need to know of the file: the
  // FileMap that mapOf gives out is the first part of it.
  struct MappedFile : FileMap {
    int handle = -1;
    std::size_t length = 0;  // as mapped; reach is less once a fault showed the rest unfit
    bool shrunk = false;     // found shorter than its map: a read past its end fails
  };
  // What this object knows of a handle it opened.
  struct OpenFile {
    bool open = false;
    bool readable = false;
    bool regular = false;       // a FIFO or a device can make a write wait for good
    bool stalled = false;       // took nothing within the grace while the run ended
    bool identified = false;    // identity holds what fstat told at the open
    FileIdentity identity;
    bool mapTried = false;      // the map is made once, at the first positioned read
    // Null: read with pread only. Its own allocation, so that it stays
    // where mapOf gave it out while other files come and go in the table.
    std::unique_ptr<MappedFile> map;
  };

  // Takes a descriptor opened here into the table of known files; null:
  // fstat could not tell what it is.
  void keep(int fd, FileAccess access, const FileIdentity* identity);
  OpenFile* mappedFile(int handle);
  [[gnu::noinline]] static void mapOnce(int handle, OpenFile& file);
  static void noticeFault(FileMap& map, std::size_t offset);
  OpenFile* knownFile(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
    OpenFile& file = open_[static_cast<std::size_t>(handle)];
    return file.open ? &file : nullptr;
  }
  static void unmap(OpenFile& file);

  // By descriptor: descriptors are small numbers, and every positioned read
  // of the index scan looks its file up here.
  std::vector<OpenFile> open_;
};

}  // namespace vastor
