// An in-memory FileSystem for tests: a tree of directories and files with
// byte contents, told apart by case as on Linux, with a current directory
// (the root at first). It logs every call and can be told to fail one, so
// that faults root cannot provoke on a real disk (a refused open, a failing
// read, a full disk) are testable.
//
// Paths are absolute with '/' separators and no trailing '/' ("/", "/A",
// "/A/B.TXT"). Handles start at 3. Faults are checked when a call is made,
// so a test may plant one halfway through (after a first read, say).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vastor::testing {

class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  // The tree. Missing parent directories are made along the way; adding a
  // path that exists replaces what was there.
  void addFile(const std::string& path, std::string bytes = {});
  void addDirectory(const std::string& path);
  // A second name for an existing file, as a hard link gives: both names
  // reach the same bytes and the same identity, and the file has one more link.
  void addLink(const std::string& path, const std::string& existing);
  // A symbolic link: opening it reaches whatever `target` names when it is
  // opened (or nothing), except for openOutputFile, which follows no link.
  void addSymlink(const std::string& path, const std::string& target);
  // A character device: not a regular file (nothing to cut); its bytes are
  // read like a file's and what is written is kept.
  void addDevice(const std::string& path, std::string bytes = {});
  // New bytes for an existing file in place, its identity kept, with the
  // time of the change given (nanoseconds): a file rewritten within one tick
  // of a coarse clock keeps the time it had. Writes and cuts through a
  // handle move the time on by themselves.
  void rewriteFile(const std::string& path, std::string bytes, std::int64_t modified);
  void setCurrentDirectory(const std::string& path);  // made if missing
  // Owners, as user numbers: every entry belongs to the run's user (0 at
  // first) unless given to another, and what the run creates is its own.
  void setRunUser(std::uint32_t user) { runUser_ = user; }
  void setOwner(const std::string& path, std::uint32_t user);

  bool exists(const std::string& path) const;
  // The bytes of a file or device; a missing one is a fault of the test
  // (std::logic_error).
  std::string contents(const std::string& path) const;

  // Faults, with the errno values the real calls give.
  // openFile of the path with this access answers `error`.
  void failOpen(const std::string& path, FileAccess access, int error);
  void refuseAccess(const std::string& path, FileAccess access) { failOpen(path, access, EACCES); }
  void failCreate(const std::string& path, int error);
  // readFile and readFileAt on handles of the path (default EIO), those
  // that start at the offset `from` or beyond it.
  void failReads(const std::string& path, int error = EIO, std::size_t from = 0);
  void failWrites(const std::string& path, int error);
  void failTruncate(const std::string& path, int error);
  void failClose(const std::string& path, int error);  // the handle is released anyway
  void failCurrentDirectory(int error);
  void failSync(const std::string& path, int error);
  void failList(const std::string& path, int error);
  void failRename(const std::string& to, int error);
  // lockDirectory of the path answers `error` (ENOSYS, ENOLCK, EACCES...).
  void failLock(const std::string& path, int error);
  // Another process holds the lock of the directory: lockDirectory answers
  // EWOULDBLOCK and names it.
  void holdLock(const std::string& path, LockHolder holder);
  // Whether a handle of this file system holds the directory's lock.
  bool isLocked(const std::string& path) const;
  // The disk holds `bytes` more bytes written, over all files: the write
  // that reaches the limit is short, the next ones answer `error`.
  void fillUpAfter(std::size_t bytes, int error = ENOSPC);
  // Each write takes at most this many bytes, as a pipe or an interrupted
  // write may; 0 makes every write one without progress.
  void limitEachWrite(std::size_t bytes);

  // One line per call: the operation, the path, and for some a detail:
  // "openFile /A/B.TXT read", "createFile /A/B.TXT", "readFile /A/B.TXT 512",
  // "readFileAt /A/B.TXT 8 @128", "writeFile /A/B.TXT 512", "truncateFile /A/B.TXT 0",
  // "openOutputFile /A/B.TXT", "identifyPath /A/B.TXT",
  // "closeFile /A/B.TXT", "kindOf /A", "listDirectory /A", "currentDirectory",
  // "syncFile /A/B.TXT", "renameFile /A/B.NEW /A/B.TXT", "removeFile /A/B.TXT",
  // "lockDirectory /A".
  const std::vector<std::string>& calls() const { return calls_; }
  // How many calls of one operation ("writeFile") were made.
  int callCount(std::string_view operation) const;
  void clearCalls() { calls_.clear(); }
  std::size_t openHandles() const { return handles_.size(); }

  // listDirectory answers in descending byte order, so that a caller that
  // needs an order must make it itself.
  int currentDirectory(std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  EntryKind kindOf(const std::string& path) override;
  int openFile(const std::string& path, FileAccess access, int& handle) override;
  int createFile(const std::string& path) override;
  int openOutputFile(const std::string& path, int& handle, OutputFacts& facts) override;
  int identifyPath(const std::string& path, FileIdentity& identity) override;
  long readFile(int handle, void* buffer, std::size_t count) override;
  long readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) override;
  // No map: every positioned read is a readFileAt, seen in calls().
  FileMap* mapOf(int) override { return nullptr; }
  long writeFile(int handle, const void* data, std::size_t count) override;
  int truncateFile(int handle, std::int64_t length) override;
  int fileSize(int handle, std::int64_t& size) override;
  int identify(int handle, FileIdentity& identity) override;
  int closeFile(int handle) override;
  int syncFile(int handle) override;
  int renameFile(const std::string& from, const std::string& to) override;
  int removeFile(const std::string& path) override;
  // A lock held by one of its handles refuses a second as flock does, even
  // in the same process (EWOULDBLOCK, holder unknown); closing releases it.
  int lockDirectory(const std::string& path, int& handle, LockHolder& holder) override;

 private:
  struct Node {
    EntryKind kind = EntryKind::file;
    std::string bytes;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::string linkTarget;  // not empty: a symbolic link to this path
    std::int64_t modified = 0;
  };
  struct Handle {
    std::shared_ptr<Node> node;
    std::string path;
    FileAccess access = FileAccess::read;
    std::size_t offset = 0;
    bool lock = false;  // holds the lock of the directory at path
  };

  // The node a path names, following a symbolic link at its end.
  std::shared_ptr<Node> nodeAt(const std::string& path) const;
  // The entry itself, a symbolic link as it is.
  std::shared_ptr<Node> entryAt(const std::string& path) const;
  std::uint64_t linkCount(const std::shared_ptr<Node>& node) const;
  std::shared_ptr<Node> createNode(const std::string& path, int& error);
  std::shared_ptr<Node> makeNode(EntryKind kind, std::string bytes);
  void makeParents(const std::string& path);
  int parentError(const std::string& path) const;
  Handle* handleFor(int handle);
  int plantedFault(const std::map<std::string, int>& faults, const std::string& path) const;
  long readInto(Handle& open, void* buffer, std::size_t count, std::size_t offset);
  void identityOf(const Node& node, FileIdentity& identity) const;
  void log(std::string line) { calls_.push_back(std::move(line)); }

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, Handle> handles_;
  std::string currentDirectory_ = "/";
  int currentDirectoryError_ = 0;
  std::map<std::pair<std::string, FileAccess>, int> openFaults_;
  std::map<std::string, int> createFaults_;
  std::map<std::string, int> readFaults_;
  std::map<std::string, std::size_t> readFaultsFrom_;
  std::map<std::string, int> writeFaults_;
  std::map<std::string, int> truncateFaults_;
  std::map<std::string, int> closeFaults_;
  std::map<std::string, int> syncFaults_;
  std::map<std::string, int> listFaults_;
  std::map<std::string, int> renameFaults_;
  std::map<std::string, int> lockFaults_;
  std::map<std::string, LockHolder> heldLocks_;
  bool diskLimited_ = false;
  std::size_t diskRoom_ = 0;
  int diskFullError_ = 0;
  bool writesLimited_ = false;
  std::size_t writeLimit_ = 0;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 1'000'000'000;  // the time of the next change
  std::uint32_t runUser_ = 0;
  int nextHandle_ = 3;
  std::vector<std::string> calls_;
};

}  // namespace vastor::testing
