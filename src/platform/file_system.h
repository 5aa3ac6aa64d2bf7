// The file services that stand in for DOS's: open, create, read, write, cut,
// size, identity and close of files, and the directory lookups needed to find
// a DOS name on a file system that tells case apart. Every call answers 0 (or
// a byte count) on success and an errno value (negated for counts) on failure;
// the channel service turns those into the run's failures. EINTR is retried
// inside the implementation, except that a read or write that could wait for
// good (a FIFO, a device) answers -EINTR once a signal is to end the run.
#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Windows' C library names no quota error; its file system answers a full
// disk instead, so the value only has to differ from the others.
#ifndef EDQUOT
#define EDQUOT 200
#endif

namespace vastor {

enum class FileAccess { read, write, readWrite };

// What identifies the file behind a handle, whatever name reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;    // an ordinary file (not a device, fifo or directory)
  // Whether its bytes may have changed: its length and the times of the last
  // change of its bytes and of the file itself, in nanoseconds (0 where the
  // system keeps no such time).
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

enum class EntryKind { missing, file, directory, other };

struct FileMap;

// A copy out of a map while it runs, as the file system's fault guard sees
// it: the map, the bytes the copy reads, and whether one of them faulted
// (the guard made the copy run to its end regardless). One per process,
// since the fault's signal is.
struct ArmedMapCopy {
  const char* volatile from = nullptr;  // null: no copy runs
  volatile std::size_t count = 0;
  FileMap* volatile map = nullptr;
  volatile std::sig_atomic_t faulted = 0;
};

// A read-only map of a file opened for reading, as the file system hands it
// out for positioned reads that must cost no call into it: the index scan
// copies each candidate out of it when it visits the candidate. It stays
// where it is until its handle is closed. Only the bytes below `reach` are
// copied from it; the file system lowers reach when it finds the map unfit
// (the file shrank under it, its medium failed), and everything else, the
// part of a grown file beyond the map too, is for readFileAt to read.
struct FileMap {
  const char* bytes = nullptr;
  std::size_t reach = 0;
  // The file system's guard, and what it does with the map once a copy
  // out of it faulted (it lowers reach, or gives the bytes up).
  ArmedMapCopy* guard = nullptr;
  void (*afterFault)(FileMap& map, std::size_t offset) = nullptr;

  // Copies count bytes from offset, which the caller keeps within reach:
  // false when the copy met a fault. What the read gives then is readFileAt's
  // to tell, as for any read the map does not serve. Inline, since the index
  // scan makes one for every candidate: a record of the index (13 bytes) is
  // a word and the bytes after it, not a call, and no byte is stored twice,
  // so that the word, read again at once, comes from one store and does not
  // wait for two to be merged.
  bool copy(char* destination, std::size_t offset, std::size_t count) {
    if (count == 0) return true;
    const char* source = bytes + offset;
    ArmedMapCopy& armed = *guard;
    armed.count = count;
    armed.map = this;
    armed.from = source;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (count >= 8 && count <= 16) {
      std::memcpy(destination, source, 8);
      std::size_t at = 8;
      for (const std::size_t piece : {8, 4, 2, 1}) {
        if (((count - 8) & piece) == 0) continue;
        std::memcpy(destination + at, source + at, piece);
        at += piece;
      }
    } else {
      std::memcpy(destination, source, count);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed.from = nullptr;
    if (armed.faulted == 0) return true;
    armed.faulted = 0;
    afterFault(*this, offset);
    return false;
  }
};

// Whose is a directory lock that another process holds.
struct LockHolder {
  long process = 0;      // its process id; 0 when it cannot be told
  std::string program;   // its program's name; empty when it cannot be told
};

// What the run and the index tool say of a directory that another process
// holds: the directory, who holds it, and that nothing was touched. `shown`
// makes a name from the system printable, as each program shows names.
template <class Shown>
std::string directoryInUse(const std::string& directory, const LockHolder& holder,
                           Shown shown) {
  std::string message = shown(directory) + ": directory in use by ";
  if (holder.process > 0) {
    message += "process " + std::to_string(holder.process);
    if (!holder.program.empty()) message += " (" + shown(holder.program) + ")";
  } else {
    message += "another process";
  }
  return message + "; no file touched";
}

// What openOutputFile found behind the name, beside the identity.
struct OutputFacts {
  bool created = false;           // made by this open: empty, the process's own
  std::uint64_t links = 0;        // the names the file has
  bool ownedByUser = false;       // belongs to the process's effective user
  bool ownedByDirectoryOwner = false;  // belongs to the owner of its directory
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process's current directory as an absolute path with '/' separators.
  virtual int currentDirectory(std::string& path) = 0;
  // The names in a directory, without "." and "..", in no particular order.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // What a path names (following links); never fails, missing covers errors.
  virtual EntryKind kindOf(const std::string& path) = 0;

  // Opens an existing file; never creates one.
  virtual int openFile(const std::string& path, FileAccess access, int& handle) = 0;
  // Creates an empty ordinary file that must not exist yet, and closes it.
  virtual int createFile(const std::string& path) = 0;
  // Opens a file to be written, in one step that keeps its descriptor:
  // creates it (mode 0666 less the umask) when its directory has no entry of
  // that name, else opens the entry there for writing without following a
  // symbolic link (ELOOP) and without waiting for a reader. An entry that is
  // plainly no ordinary file may be refused unopened: ELOOP for a symbolic
  // link, EISDIR for a directory, ENXIO for a FIFO, device or socket.
  // Whether what was opened is fit to be written is the caller's to judge
  // from identify and facts; nothing is written or cut.
  virtual int openOutputFile(const std::string& path, int& handle, OutputFacts& facts) = 0;
  // What identifies the file a path names, following links, without opening it.
  virtual int identifyPath(const std::string& path, FileIdentity& identity) = 0;

  // Reads at the handle's own offset: bytes delivered (0 at the end) or -errno.
  virtual long readFile(int handle, void* buffer, std::size_t count) = 0;
  // Reads at an offset without moving the handle's own offset. A file seen
  // to shrink while the program reads it (cut by another program) answers
  // -ENODATA for every read that reaches past its new end.
  virtual long readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) = 0;
  // The map that positioned reads of a handle open for reading go through
  // (made now if it was not yet), or null when there is none: every read is
  // then readFileAt's.
  virtual FileMap* mapOf(int handle) = 0;
  // Writes at the handle's own offset: bytes taken (maybe fewer than count) or -errno.
  virtual long writeFile(int handle, const void* data, std::size_t count) = 0;
  // Cuts the file to `length` bytes and puts the handle's offset at its end.
  virtual int truncateFile(int handle, std::int64_t length) = 0;
  virtual int fileSize(int handle, std::int64_t& size) = 0;
  virtual int identify(int handle, FileIdentity& identity) = 0;
  virtual int closeFile(int handle) = 0;

  // Brings what was written to the handle's file onto the disk.
  virtual int syncFile(int handle) = 0;
  // Gives a file a second name in one step, replacing whatever had it.
  virtual int renameFile(const std::string& from, const std::string& to) = 0;
  virtual int removeFile(const std::string& path) = 0;

  // Takes the exclusive lock of a directory that keeps two runs (or a run
  // and an index build) from writing there at once. A handle of its own
  // holds it until closeFile or the end of the process, so no file is left
  // behind; programs the process starts do not inherit it; a directory that
  // may only be read can be locked. EWOULDBLOCK: another handle holds it,
  // and holder says whose; ENOSYS: the system has no such lock; any other
  // errno: it could not be taken.
  virtual int lockDirectory(const std::string& path, int& handle, LockHolder& holder) = 0;
};

}  // namespace vastor
