/*
 * Does the index tool's file work on top of FileSystem and turns its error numbers into FileError
 * messages. Callers make a path absolute first, then look it up whatever its case, and then read
 * or replace it; the path helpers here count on that form. A new index is written to a temporary
 * file beside the target and renamed over it, so the old one stays whole until the last step. Long
 * loops ask for a pending signal and leave through Interrupted, and a lock, once taken, lasts as
 * long as the object.
 */
#include "index_tool/index_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "index_tool/index_layout.h"
#include "index_tool/shown_bytes.h"
#include "services/dos_names.h"

namespace vastor::index_tool {
namespace {

// The most that is written between two looks at the pending signal: 65536 bytes.
constexpr std::size_t writePiece = 1 << 16;
constexpr std::size_t progressStep = 1000;

// Expects an absolute path without a trailing slash, as absolute() returns. "/a/b" gives "/a", and
// "/b" gives "/" where the plain cut would leave nothing.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

FileError failure(const std::string& shown, int error) {
  return FileError{shown + ": " + std::strerror(error)};
}

}  // namespace

IndexFiles::IndexFiles(FileSystem& files, PendingSignal pendingSignal)
    : files_(files), pendingSignal_(std::move(pendingSignal)) {}

IndexFiles::~IndexFiles() {
  if (lockHandle_ >= 0) files_.closeFile(lockHandle_);
}

void IndexFiles::lockDirectoryOf(const std::string& path) {
  // One lock per object: once it is held, a later call returns at once, even for another
  // directory.
  if (lockHandle_ >= 0) return;
  const std::string directory = parentOf(path);
  LockHolder holder;
  const int error = files_.lockDirectory(directory, lockHandle_, holder);
  if (error == 0) return;
  // Marks the lock as not held, so that the destructor does not close a handle that was never
  // obtained.
  lockHandle_ = -1;
  // Only a lock held by someone else stops the command; after any other error it goes on without a
  // lock.
  if (error != EWOULDBLOCK) return;
  throw FileError{directoryInUse(directory, holder, shownBytes)};
}

std::string IndexFiles::absolute(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::string current;
    if (const int error = files_.currentDirectory(current); error != 0)
      throw failure("the current directory", error);
    // With "/srv" as current directory, "files/" becomes "/srv/files/" and then loses its slash
    // below. Parts such as ".." stay as they are.
    full = joined(current, path);
  }
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

bool IndexFiles::isEmptyFile(const std::string& path) {
  int handle = -1;
  // Any failure answers false, so checkTarget then treats the file as one with contents and asks
  // for --force.
  if (files_.openFile(path, FileAccess::read, handle) != 0) return false;
  std::int64_t size = -1;
  const bool empty = files_.fileSize(handle, size) == 0 && size == 0;
  files_.closeFile(handle);
  return empty;
}

std::vector<std::string> IndexFiles::regularFilesIn(const std::string& directory,
                                                    const AreaProgress& progress) {
  const std::string full = absolute(directory);
  std::vector<std::string> names;
  if (const int error = files_.listDirectory(full, names); error != 0)
    throw failure(shownBytes(directory), error);
  std::vector<std::string> regular;
  for (std::size_t done = 0; done < names.size(); ++done) {
    // For 2500 names the signal is checked at 0, 1000 and 2000 and progress is told at 1000 and
    // 2000, so small directories show none.
    if (done % progressStep == 0) {
      checkSignal();
      if (done > 0) progress(done, names.size());
    }
    if (files_.kindOf(joined(full, names[done])) == EntryKind::file)
      regular.push_back(names[done]);
  }
  return regular;
}

std::string IndexFiles::findWhateverCase(const std::string& path) {
  // The exact spelling wins over any other.
  if (files_.kindOf(path) != EntryKind::missing) return path;
  std::vector<std::string> names;
  if (files_.listDirectory(parentOf(path), names) != 0) return path;
  // Sorted so that, among several spellings, the same one is chosen on every run; upper-case
  // letters sort first.
  std::sort(names.begin(), names.end());
  const std::string wanted = lastComponent(path);
  for (const std::string& name : names)
    if (sameIgnoringCase(name, wanted)) return joined(parentOf(path), name);
  return path;
}

std::string IndexFiles::readIndexFile(const std::string& path, const std::string& shown) {
  switch (files_.kindOf(path)) {
    case EntryKind::directory:
      throw failure(shown, EISDIR);
    case EntryKind::other:
      throw FileError{shown + ": not a regular file"};
    // A missing file passes through here too, and openFile below then supplies the error.
    default:
      break;
  }
  int handle = -1;
  if (const int error = files_.openFile(path, FileAccess::read, handle); error != 0)
    throw failure(shown, error);
  std::string bytes;
  char piece[4096];
  for (;;) {
    const long got = files_.readFile(handle, piece, sizeof piece);
    if (got < 0) {
      files_.closeFile(handle);
      throw failure(shown, static_cast<int>(-got));
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
    // Tested as the bytes arrive, so a huge file is given up at most one piece past the limit and
    // never held whole.
    if (bytes.size() > largestIndexFile) {
      files_.closeFile(handle);
      throw FileError{shown + ": larger than any index can be"};
    }
  }
  files_.closeFile(handle);
  return bytes;
}

void IndexFiles::replaceFile(const std::string& path, const std::string& shown,
                             std::string_view bytes) {
  const std::string temporary = createBeside(path, shown);
  int handle = -1;
  try {
    if (const int error = files_.openFile(temporary, FileAccess::write, handle); error != 0)
      throw failure(shown, error);
    writeAll(handle, shown, bytes);
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // target's name on a file with missing data.
    if (const int error = files_.syncFile(handle); error != 0) throw failure(shown, error);
    const int closed = files_.closeFile(handle);
    // Cleared before the result is tested, so that the handler below does not close the handle a
    // second time.
    handle = -1;
    if (closed != 0) throw failure(shown, closed);
    // The last point at which a signal can stop the build: after the rename the old index is gone.
    checkSignal();
    if (const int error = files_.renameFile(temporary, path); error != 0)
      throw failure(shown, error);
  } catch (...) {
    if (handle >= 0) files_.closeFile(handle);
    // Reached for an interruption as well as for a file error; the exception then goes on
    // unchanged.
    files_.removeFile(temporary);
    throw;
  }
}

// A name of its own in the target's directory, so that the rename stays on
// one file system; a leftover of a build that was killed is not reused.
std::string IndexFiles::createBeside(const std::string& path, const std::string& shown) {
  std::string hidden = ".";
  hidden += lastComponent(path);
  hidden += ".new";
  const std::string stem = joined(parentOf(path), hidden);
  // For PATHLIST.IDX the names tried are .PATHLIST.IDX.new, then .PATHLIST.IDX.new1 up to
  // .PATHLIST.IDX.new99. Only a name already taken leads to another try; other errors end it at
  // once.
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = attempt == 0 ? stem : stem + std::to_string(attempt);
    const int error = files_.createFile(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST || attempt == 99)
      throw FileError{shown + ": cannot create a new file beside it: " + std::strerror(error)};
  }
}

void IndexFiles::writeAll(int handle, const std::string& shown, std::string_view bytes) {
  while (!bytes.empty()) {
    checkSignal();
    const long taken = files_.writeFile(handle, bytes.data(), std::min(bytes.size(), writePiece));
    if (taken < 0) throw failure(shown, static_cast<int>(-taken));
    if (taken == 0) throw failure(shown, ENOSPC);  // no progress at all: the disk is full
    // A write may take less than it was offered, so only the part taken is dropped and the loop
    // offers the rest again.
    bytes.remove_prefix(static_cast<std::size_t>(taken));
  }
}

void IndexFiles::checkSignal() {
  // Without a pendingSignal_ function there is never a signal to report.
  if (const int signal = pendingSignal_ ? pendingSignal_() : 0; signal != 0)
    throw Interrupted{signal};
}

}  // namespace vastor::index_tool
