// The file services on Windows' own calls. Paths come as the layers above
// make them for drive C:, "/" separated from the root: here "/" is the root
// of the process's current drive (or of its network share), so the current
// drive is the run's C:. Names are UTF-8 both ways (the system's UTF-16
// names), and bytes that are no UTF-8 are read in the system's ANSI code
// page, as the command line brings them. An absolute Windows name inside a
// path ("...\D:\BOARD" where a name was joined to the current directory)
// starts the path anew there.
//
// Files are shared for reading, writing and deletion, as POSIX files are: a
// list that is an output of the same run still reads, and another program
// holding a file without such sharing is a sharing conflict (EBUSY). The
// system's device names (CON, NUL, AUX, PRN, COM1, LPT1, ..., with any
// extension) name no file here: they are refused. A file's identity is its
// volume's serial number and its file index.
//
// Positioned reads of a file opened for reading go through a read-only map
// of it, so that the index scan's millions of small reads cost no system
// call each (the map shows the bytes another program writes as ReadFile
// would, and Windows lets no program cut a mapped file); the part of a file
// beyond its map is read with ReadFile. A read of the map that the medium
// fails is read again with ReadFile, which tells the error. An output opened here is
// refused when it is a reparse point (a symbolic link or junction) or has
// more than one name; who owns it is left to the file's access control.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vastor {

class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem() = default;
  Win32FileSystem(const Win32FileSystem&) = delete;
  Win32FileSystem& operator=(const Win32FileSystem&) = delete;
  ~Win32FileSystem() override;  // closes the handles still open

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
  // A named mutex after the directory's identity; who holds it is not told.
  int lockDirectory(const std::string& path, int& handle, LockHolder& holder) override;

 private:
  struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool disk = false;         // positioned reads and writes; else a stream
    std::int64_t offset = 0;   // the handle's own offset, for a disk file
    std::int64_t largest = 0;  // the largest size the file was seen to have
    bool shrunk = false;       // seen smaller than that: cut by another program
    bool readable = false;     // opened for reading: positioned reads may use a map
    bool mapTried = false;     // the map is made once, at the first positioned read
    HANDLE section = nullptr;  // the file's mapping; null: ReadFile only
    // The view of it, in an allocation of its own that stays where mapOf
    // gave it out until the file is closed: without bytes once given up.
    std::unique_ptr<FileMap> map;
    FileIdentity identity;
  };
  OpenFile* knownFile(int handle);
  static FileMap* mappedFile(OpenFile& file);
  static void unmap(OpenFile& file);
  static bool seenToShrink(OpenFile& file);
  int keep(HANDLE opened, int& handle);

  std::vector<OpenFile> open_;
};

// The errno value of a Windows error, as the layers above read them.
int errnoForWindowsError(DWORD error);

}  // namespace vastor
