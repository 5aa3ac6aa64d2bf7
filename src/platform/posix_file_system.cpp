#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "platform/blocking_io.h"
#include "platform/process.h"

namespace vastor {

namespace {

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// The guard of copies out of a map. A SIGBUS caused while a copy is armed
// (the file shrank under the map, or its medium failed) trades every page
// the copy reads for a page of zeros and returns, so that the copy runs to
// its end; the copy then answers false, and nothing of the map from its
// first page on is read again. Nothing jumps out of the handler, so arming a
// copy costs no saved context (a sigsetjmp for every read of the index cost
// more than the rest of the read). The copy reads nothing but those pages,
// and only while it is armed, so the fault is its own whatever address it
// names: qemu for 32-bit Arm names the page after the one that faulted. A
// copy that faults again after its pages were traded would fault for ever:
// that SIGBUS, like any other, goes to whatever handled it before. The armed
// copy is per process because the signal is.
ArmedMapCopy armedCopy;
std::uintptr_t pageSize = 0;
struct sigaction busActionBefore;
bool busGuardInstalled = false;

// Puts pages of zeros where the armed copy reads; false when that failed.
bool tradeArmedPages() {
  const auto from = reinterpret_cast<std::uintptr_t>(armedCopy.from);
  const std::uintptr_t first = from & ~(pageSize - 1);
  const std::uintptr_t last = (from + armedCopy.count - 1) & ~(pageSize - 1);
  // Linux's mmap is its system call alone, so it is safe in the handler.
  const int savedErrno = errno;
  void* zeros = ::mmap(reinterpret_cast<void*>(first),
                       static_cast<std::size_t>(last - first + pageSize),
                       PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  errno = savedErrno;
  return zeros != MAP_FAILED;
}

void onBusError(int signal, siginfo_t* info, void*) {
  const bool caused = info != nullptr && info->si_code > 0;
  if (caused && armedCopy.from != nullptr && armedCopy.faulted == 0 && tradeArmedPages()) {
    armedCopy.faulted = 1;
    return;
  }
  // Not a fault of ours. Returning re-runs a faulting instruction under the
  // action put back; a SIGBUS that was sent, not caused, is sent again.
  sigaction(SIGBUS, &busActionBefore, nullptr);
  if (!caused) raise(signal);
}

bool installBusGuard() {
  if (busGuardInstalled) return true;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  pageSize = static_cast<std::uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  busGuardInstalled = sigaction(SIGBUS, &action, &busActionBefore) == 0;
  return busGuardInstalled;
}

// Reads until count bytes or the end of the file: a short count means the end.
long preadFully(int fd, char* buffer, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = retryInterrupted([&] {
      return ::pread(fd, buffer + done, count - done,
                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
    if (got < 0) return -errno;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

// The process holding a flock on the file that status describes, as
// /proc/locks tells it: "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF",
// the device as major:minor in hex. A line with "->" is a process waiting
// for the lock, not holding it.
LockHolder flockHolder(const struct stat& status) {
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  LockHolder holder;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, process, where;
    if (!(fields >> number >> kind >> advisory >> access >> process >> where)) continue;
    if (kind != "FLOCK" || where != file) continue;
    holder.process = std::strtol(process.c_str(), nullptr, 10);
    break;
  }
  if (holder.process > 0) {
    std::ifstream comm("/proc/" + std::to_string(holder.process) + "/comm");
    std::getline(comm, holder.program);
  }
  return holder;
}

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          S_ISREG(status.st_mode), static_cast<std::int64_t>(status.st_size),
          nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

int openFlags(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return O_RDONLY;
    case FileAccess::write:
      return O_WRONLY;
    case FileAccess::readWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
  for (std::size_t fd = 0; fd < open_.size(); ++fd) {
    if (!open_[fd].open) continue;
    unmap(open_[fd]);
    ::close(static_cast<int>(fd));
  }
}

int PosixFileSystem::currentDirectory(std::string& path) {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
  path.assign(buffer.c_str());
  return 0;
}

int PosixFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  return error;
}

EntryKind PosixFileSystem::kindOf(const std::string& path) {
  struct stat status {};
  if (retryInterrupted([&] { return ::stat(path.c_str(), &status); }) != 0) {
    return EntryKind::missing;
  }
  if (S_ISREG(status.st_mode)) return EntryKind::file;
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

int PosixFileSystem::openFile(const std::string& path, FileAccess access, int& handle) {
  // Not waiting in the open: a FIFO without its other side would hold the
  // run there for good (a writer's open answers ENXIO instead). Reads and
  // writes wait as usual afterwards.
  const int flags = openFlags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = retryInterrupted([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) return errno;
  // Linux opens a directory for reading; a DOS program could not.
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  // An ordinary file never waits, so only other files need the flag taken
  // off (the additional list is opened once for every record it checks).
  if (!known || !S_ISREG(status.st_mode))
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const FileIdentity identity = identityOf(status);
  keep(fd, access, known ? &identity : nullptr);
  handle = fd;
  return 0;
}

void PosixFileSystem::keep(int fd, FileAccess access, const FileIdentity* identity) {
  if (open_.size() <= static_cast<std::size_t>(fd)) open_.resize(static_cast<std::size_t>(fd) + 1);
  OpenFile& file = open_[static_cast<std::size_t>(fd)];
  file = OpenFile{};
  file.open = true;
  file.readable = access != FileAccess::write;
  file.regular = identity != nullptr && identity->regular;
  // What identifies the file does not change while it is open.
  file.identified = identity != nullptr;
  if (identity != nullptr) file.identity = *identity;
}

int PosixFileSystem::openOutputFile(const std::string& path, int& handle, OutputFacts& facts) {
  facts = OutputFacts{};
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return EINVAL;
  const std::string directoryPath = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // The directory is held while the file is opened in it, so that its owner
  // is the owner of the directory the file is in, whatever is renamed meanwhile.
  const int directory = retryInterrupted(
      [&] { return ::open(directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) return errno;
  struct stat directoryStatus {};
  if (::fstat(directory, &directoryStatus) != 0) {
    const int error = errno;
    ::close(directory);
    return error;
  }
  // A fresh file first; an entry that is there already is opened as it is,
  // and one that goes away between the two opens is made fresh after all.
  const int common = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = -1;
  int error = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd = retryInterrupted(
        [&] { return ::openat(directory, name.c_str(), common | O_CREAT | O_EXCL, 0666); });
    if (fd >= 0) {
      facts.created = true;
      break;
    }
    error = errno;
    if (error != EEXIST) break;
    // What is not an ordinary file is not even opened: opening a device or
    // a FIFO can act on it.
    struct stat entry {};
    if (::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(entry.st_mode)) {
      error = S_ISLNK(entry.st_mode) ? ELOOP : S_ISDIR(entry.st_mode) ? EISDIR : ENXIO;
      break;
    }
    fd = retryInterrupted([&] { return ::openat(directory, name.c_str(), common); });
    if (fd >= 0) break;
    error = errno;
    if (error != ENOENT) break;
  }
  ::close(directory);
  if (fd < 0) return error;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = errno;
    ::close(fd);
    return error;
  }
  facts.links = static_cast<std::uint64_t>(status.st_nlink);
  facts.ownedByUser = status.st_uid == ::geteuid();
  facts.ownedByDirectoryOwner = status.st_uid == directoryStatus.st_uid;
  const FileIdentity identity = identityOf(status);
  keep(fd, FileAccess::write, &identity);
  handle = fd;
  return 0;
}

int PosixFileSystem::identifyPath(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (retryInterrupted([&] { return ::stat(path.c_str(), &status); }) != 0) return errno;
  identity = identityOf(status);
  return 0;
}

int PosixFileSystem::createFile(const std::string& path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  const int fd = retryInterrupted([&] { return ::open(path.c_str(), flags, 0666); });
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

long PosixFileSystem::readFile(int handle, void* buffer, std::size_t count) {
  // A read can wait for good (a FIFO, a device): a signal that ends the run
  // comes back as EINTR so that the run can end.
  ssize_t got;
  do {
    got = ::read(handle, buffer, count);
  } while (got == -1 && errno == EINTR && ProcessSignals::endingSignal() == 0);
  return got < 0 ? -errno : static_cast<long>(got);
}

long PosixFileSystem::readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  char* out = static_cast<char*>(buffer);
  OpenFile* file = mappedFile(handle);
  MappedFile* map = file != nullptr ? file->map.get() : nullptr;
  if (map != nullptr && static_cast<std::uint64_t>(offset) < map->reach) {
    const std::size_t start = static_cast<std::size_t>(offset);
    const std::size_t inMap = std::min(count, map->reach - start);
    if (map->copy(out, start, inMap)) {
      if (inMap == count) return static_cast<long>(inMap);
      // The file may have grown since it was mapped.
      const long rest =
          preadFully(handle, out + inMap, count - inMap, offset + static_cast<std::int64_t>(inMap));
      if (rest >= 0 && map->shrunk && static_cast<std::size_t>(rest) < count - inMap)
        return -ENODATA;
      return rest < 0 ? rest : static_cast<long>(inMap) + rest;
    }
  }
  const long got = preadFully(handle, out, count, offset);
  if (got >= 0 && map != nullptr && map->shrunk && static_cast<std::size_t>(got) < count)
    return -ENODATA;
  return got;
}

// A copy out of the map met a SIGBUS: the file shrank under the map, or its
// medium failed. From the copy's first page on, the map holds zeros, never
// read again: the rest is pread's. The size is looked at once per fault; a
// file found shorter is read from the map only up to its new end, and a read
// that reaches past that end fails from then on, since the run would take
// every record beyond it for an empty one. A medium that failed leaves the
// size as it was, and pread tells the error.
void PosixFileSystem::noticeFault(FileMap& faulted, std::size_t offset) {
  auto& map = static_cast<MappedFile&>(faulted);
  map.reach = std::min(map.reach, offset & ~(pageSize - 1));
  struct stat status {};
  if (::fstat(map.handle, &status) != 0 || status.st_size < 0) return;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size >= map.length) return;
  map.shrunk = true;
  map.reach = std::min(map.reach, static_cast<std::size_t>(size));
}

FileMap* PosixFileSystem::mapOf(int handle) {
  const OpenFile* file = mappedFile(handle);
  return file != nullptr ? file->map.get() : nullptr;
}

// A FIFO or a device whose reader stopped would hold the run here for good.
// Once a signal is to end the run, such a write takes only what fits at once
// (a pipe takes PIPE_BUF bytes whenever it is writable at all) and waits a
// short grace at most; then it answers -EINTR and the bytes are lost.
long PosixFileSystem::writeFile(int handle, const void* data, std::size_t count) {
  OpenFile* file = knownFile(handle);
  const bool mayWait = file != nullptr && !file->regular;
  for (;;) {
    const bool ending = ProcessSignals::endingSignal() != 0;
    if (ending && mayWait && !writableWithinGrace(handle, file->stalled)) return -EINTR;
    const std::size_t size = ending && mayWait ? std::min<std::size_t>(count, PIPE_BUF) : count;
    const ssize_t put = ::write(handle, data, size);
    if (put >= 0) return static_cast<long>(put);
    if (errno != EINTR) return -errno;
  }
}

int PosixFileSystem::truncateFile(int handle, std::int64_t length) {
  if (length < 0) return EINVAL;
  const auto at = static_cast<off_t>(length);
  if (retryInterrupted([&] { return ::ftruncate(handle, at); }) != 0) return errno;
  if (::lseek(handle, at, SEEK_SET) < 0) return errno;
  return 0;
}

int PosixFileSystem::fileSize(int handle, std::int64_t& size) {
  struct stat status {};
  if (::fstat(handle, &status) != 0) return errno;
  size = static_cast<std::int64_t>(status.st_size);
  return 0;
}

int PosixFileSystem::identify(int handle, FileIdentity& identity) {
  if (const OpenFile* file = knownFile(handle); file != nullptr && file->identified) {
    identity = file->identity;
    return 0;
  }
  struct stat status {};
  if (::fstat(handle, &status) != 0) return errno;
  identity = identityOf(status);
  return 0;
}

int PosixFileSystem::closeFile(int handle) {
  if (OpenFile* file = knownFile(handle)) {
    unmap(*file);
    *file = OpenFile{};
  }
  // Linux releases the descriptor even when close is interrupted, so an
  // EINTR is not retried (a retry could close a descriptor opened meanwhile).
  if (::close(handle) != 0 && errno != EINTR) return errno;
  return 0;
}

int PosixFileSystem::syncFile(int handle) {
  return retryInterrupted([&] { return ::fsync(handle); }) != 0 ? errno : 0;
}

int PosixFileSystem::renameFile(const std::string& from, const std::string& to) {
  return retryInterrupted([&] { return ::rename(from.c_str(), to.c_str()); }) != 0 ? errno : 0;
}

int PosixFileSystem::removeFile(const std::string& path) {
  return retryInterrupted([&] { return ::unlink(path.c_str()); }) != 0 ? errno : 0;
}

int PosixFileSystem::lockDirectory(const std::string& path, int& handle, LockHolder& holder) {
  // Read access is all a descriptor needs for flock, so a board the run may
  // only read is locked as well (and then fails where it always did).
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
  const int fd = retryInterrupted([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) return errno;
  if (retryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    struct stat status {};
    if (error == EWOULDBLOCK && ::fstat(fd, &status) == 0) holder = flockHolder(status);
    ::close(fd);
    return error;
  }
  if (open_.size() <= static_cast<std::size_t>(fd)) open_.resize(static_cast<std::size_t>(fd) + 1);
  open_[static_cast<std::size_t>(fd)] = OpenFile{};
  open_[static_cast<std::size_t>(fd)].open = true;
  handle = fd;
  return 0;
}

// Every positioned read of the index scan passes here: the map is made once,
// out of the way of the reads that follow.
PosixFileSystem::OpenFile* PosixFileSystem::mappedFile(int handle) {
  OpenFile* found = knownFile(handle);
  if (found == nullptr || !found->readable) return nullptr;
  if (!found->mapTried) mapOnce(handle, *found);
  return found->map != nullptr ? found : nullptr;
}

void PosixFileSystem::mapOnce(int handle, OpenFile& file) {
  file.mapTried = true;
  struct stat status {};
  if (::fstat(handle, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto length = static_cast<std::size_t>(status.st_size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
    if (map != MAP_FAILED && installBusGuard()) {
      file.map.reset(new (std::nothrow) MappedFile);
      if (file.map != nullptr) {
        file.map->bytes = static_cast<const char*>(map);
        file.map->reach = length;
        file.map->guard = &armedCopy;
        file.map->afterFault = noticeFault;
        file.map->handle = handle;
        file.map->length = length;
      }
    }
    // Unguarded, a map could crash the run; with no room to keep its
    // record, it is read with pread as an unmapped file.
    if (map != MAP_FAILED && file.map == nullptr) ::munmap(map, length);
  }
}

void PosixFileSystem::unmap(OpenFile& file) {
  if (file.map == nullptr) return;
  ::munmap(const_cast<char*>(file.map->bytes), file.map->length);
  file.map.reset();
}

}  // namespace vastor
