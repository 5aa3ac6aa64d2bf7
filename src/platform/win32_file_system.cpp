#include "platform/win32_file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <new>
#include <string_view>

namespace vastor {

namespace {

int lastErrno() { return errnoForWindowsError(::GetLastError()); }

std::wstring widen(std::string_view bytes, UINT codePage, DWORD flags) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

std::wstring systemName(std::string_view bytes) {
  std::wstring wide = widen(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !bytes.empty()) wide = widen(bytes, CP_ACP, 0);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Where a Windows name that is absolute on its own starts within a path
// that has been joined to a directory: a drive ("X:") at the start of a
// component, a "\\" inside the path (the root of the current drive), or
// "\\\\" (a share's). 0 when the path has none after its start.
std::size_t lastRestart(const std::wstring& path) {
  std::size_t restart = 0;
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (!isSeparator(path[at - 1])) continue;
    if (isSeparator(path[at])) {
      std::size_t run = at + 1;
      while (run < path.size() && isSeparator(path[run])) ++run;
      if (run == path.size()) break;
      if (at > 1) restart = run - at == 1 ? at : run - 2;  // a share's root at the start stays
      at = run;
      continue;
    }
    if (at + 1 < path.size() && isLetter(path[at]) && path[at + 1] == L':') restart = at;
  }
  return restart;
}

// The system's name for a path of the layers above.
std::wstring windowsPath(const std::string& path) {
  std::wstring wide = systemName(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide.substr(lastRestart(wide));
}

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also with an
// extension, or blanks before it), CONIN$ and CONOUT$: the system opens a
// device for these in every directory.
bool isDeviceComponent(std::wstring_view component) {
  std::wstring base(component.substr(0, component.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" ||
      base == L"CONIN$" || base == L"CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'0' && base[3] <= L'9';
}

bool namesDevice(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring_view last = path;
  if (slash != std::wstring::npos) last.remove_prefix(slash + 1);
  if (last.size() >= 2 && last[1] == L':') last.remove_prefix(2);
  return !last.empty() && isDeviceComponent(last);
}

constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD accessRights(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return GENERIC_READ;
    case FileAccess::write:
      return GENERIC_WRITE;
    case FileAccess::readWrite:
      return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

bool readIdentity(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                     (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity.size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                            information.nFileSizeLow);
  // In 100-nanosecond steps from 1601, taken to nanoseconds from 1970 as on
  // Linux; the system keeps no time of the file's own change.
  constexpr std::int64_t stepsBefore1970 = 116'444'736'000'000'000;
  const std::uint64_t written = (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime;
  identity.modified = (static_cast<std::int64_t>(written) - stepsBefore1970) * 100;
  return true;
}

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return where;
}

// One ReadFile of at most what a DWORD counts; 0 at the end, -errno.
long readOnce(HANDLE handle, char* buffer, std::size_t count, OVERLAPPED* where) {
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(handle, buffer, asked, &got, where)) return static_cast<long>(got);
  const DWORD error = ::GetLastError();
  // The end of a file read at an offset beyond it, or of a pipe.
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  return -errnoForWindowsError(error);
}

// The guard of copies out of a map. An in-page error (the medium failed)
// inside the armed copy's view trades the view for zero pages at the same
// place, so that the copy runs to its end; the caller then reads again with
// ReadFile. Any other fault is left to whatever handles it.
ArmedMapCopy armedCopy;

LONG CALLBACK onPageFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD* record = fault->ExceptionRecord;
  const FileMap* map = armedCopy.map;
  if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || armedCopy.from == nullptr ||
      map == nullptr || record->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  const auto base = reinterpret_cast<std::uintptr_t>(map->bytes);
  if (address < base || address >= base + map->reach) return EXCEPTION_CONTINUE_SEARCH;
  ::UnmapViewOfFile(map->bytes);
  void* zeros = ::VirtualAlloc(const_cast<char*>(map->bytes), map->reach,
                               MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  if (zeros == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  armedCopy.faulted = 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool installPageFaultGuard() {
  static const bool installed = ::AddVectoredExceptionHandler(1, onPageFault) != nullptr;
  return installed;
}

// After a copy out of the map met an in-page error: the view is gone, and
// the zero pages that stood in for it are released, so that every later
// read of the file is ReadFile's.
void giveUpView(FileMap& map, std::size_t) {
  ::VirtualFree(const_cast<char*>(map.bytes), 0, MEM_RELEASE);
  map.bytes = nullptr;
  map.reach = 0;
}

}  // namespace

int errnoForWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_RESOLVE_FILENAME:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return EIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EINVAL;
  }
}

Win32FileSystem::~Win32FileSystem() {
  for (OpenFile& file : open_) {
    if (file.handle == INVALID_HANDLE_VALUE) continue;
    unmap(file);
    ::CloseHandle(file.handle);
  }
}

// "X:\dir", "\\server\share\dir" and their "\\?\" forms alike: the
// part after the root.
int Win32FileSystem::currentDirectory(std::string& path) {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return lastErrno();
  std::wstring wide(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, wide.data());
  if (length == 0 || length >= size) return lastErrno();
  wide.resize(length);
  std::wstring_view rest = wide;
  bool share = false;
  if (rest.starts_with(L"\\\\?\\UNC\\")) {
    rest.remove_prefix(8);
    share = true;
  } else if (rest.starts_with(L"\\\\?\\")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with(L"\\\\")) {
    rest.remove_prefix(2);
    share = true;
  }
  if (share) {
    // The server's and the share's names are the root.
    const std::size_t server = rest.find(L'\\');
    const std::size_t root = server == std::wstring_view::npos ? server : rest.find(L'\\', server + 1);
    rest.remove_prefix(root == std::wstring_view::npos ? rest.size() : root);
  } else if (rest.size() >= 2 && rest[1] == L':') {
    rest.remove_prefix(2);
  }
  std::string bytes = narrow(rest);
  std::replace(bytes.begin(), bytes.end(), '\\', '/');
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
  if (bytes.empty() || bytes.front() != '/') bytes.insert(bytes.begin(), '/');
  path = std::move(bytes);
  return 0;
}

int Win32FileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern = windowsPath(path);
  if (pattern.empty() || !isSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;  // an empty directory
    // Windows says "path not found" for both; the cause is told apart as
    // POSIX tells it: no such directory, or a file that is no directory.
    switch (kindOf(path)) {
      case EntryKind::missing: return ENOENT;
      case EntryKind::directory: return errnoForWindowsError(error);
      default: return ENOTDIR;
    }
  }
  int error = 0;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &entry));
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES)
    error = errnoForWindowsError(last);
  ::FindClose(search);
  return error;
}

EntryKind Win32FileSystem::kindOf(const std::string& path) {
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EntryKind::other;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: what it leads to.
    const HANDLE handle = ::CreateFileW(name.c_str(), 0, sharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return EntryKind::missing;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    if (!known) return EntryKind::missing;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory
                                                                           : EntryKind::file;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::file;
}

int Win32FileSystem::openFile(const std::string& path, FileAccess access, int& handle) {
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EACCES;
  const HANDLE opened = ::CreateFileW(name.c_str(), accessRights(access), sharing, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastErrno();
  const int error = keep(opened, handle);
  if (error == 0) open_[static_cast<std::size_t>(handle)].readable = access != FileAccess::write;
  return error;
}

int Win32FileSystem::keep(HANDLE opened, int& handle) {
  OpenFile file;
  file.handle = opened;
  file.disk = ::GetFileType(opened) == FILE_TYPE_DISK;
  if (!readIdentity(opened, file.identity)) {
    const int error = lastErrno();
    ::CloseHandle(opened);
    return error;
  }
  // A directory opens only with backup semantics, which are not asked for;
  // a system that opens one all the same is refused as Linux's EISDIR is.
  if (LARGE_INTEGER length{}; file.disk && ::GetFileSizeEx(opened, &length))
    file.largest = length.QuadPart;
  auto slot = std::find_if(open_.begin(), open_.end(),
                           [](const OpenFile& f) { return f.handle == INVALID_HANDLE_VALUE; });
  if (slot == open_.end()) slot = open_.insert(open_.end(), OpenFile{});
  *slot = std::move(file);
  handle = static_cast<int>(slot - open_.begin());
  return 0;
}

int Win32FileSystem::createFile(const std::string& path) {
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EACCES;
  const HANDLE created = ::CreateFileW(name.c_str(), GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) return lastErrno();
  ::CloseHandle(created);
  return 0;
}

// A fresh file first; a name that is there is opened as the entry itself,
// never what a link in its place leads to.
int Win32FileSystem::openOutputFile(const std::string& path, int& handle, OutputFacts& facts) {
  facts = OutputFacts{};
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EACCES;
  HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  facts.created = opened != INVALID_HANDLE_VALUE;
  if (!facts.created) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return errnoForWindowsError(error);
    opened = ::CreateFileW(name.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return lastErrno();
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(opened, &information)) {
    const int error = lastErrno();
    ::CloseHandle(opened);
    return error;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(opened);
    return ELOOP;
  }
  facts.links = information.nNumberOfLinks;
  facts.ownedByUser = true;
  facts.ownedByDirectoryOwner = true;
  return keep(opened, handle);
}

int Win32FileSystem::identifyPath(const std::string& path, FileIdentity& identity) {
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EACCES;
  const HANDLE opened = ::CreateFileW(name.c_str(), 0, sharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastErrno();
  const bool known = readIdentity(opened, identity);
  const int error = known ? 0 : lastErrno();
  ::CloseHandle(opened);
  return error;
}

long Win32FileSystem::readFile(int handle, void* buffer, std::size_t count) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return -EBADF;
  if (!file->disk) return readOnce(file->handle, static_cast<char*>(buffer), count, nullptr);
  OVERLAPPED where = at(file->offset);
  const long got = readOnce(file->handle, static_cast<char*>(buffer), count, &where);
  if (got > 0) file->offset += got;
  return got;
}

// The handle's own offset is this object's, so a read at an offset leaves
// it as it was: one system call, as a pread.
long Win32FileSystem::readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return -EBADF;
  if (!file->disk) return -ESPIPE;
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  if (FileMap* map = mappedFile(*file);
      map != nullptr && static_cast<std::uint64_t>(offset) < map->reach) {
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t inMap = std::min(count, map->reach - start);
    if (map->copy(out, start, inMap)) {
      done = inMap;  // the rest, if any, lies beyond the map: the file grew
    }
  }
  // A view given up (here or by a read of the channels' own) takes its
  // mapping along.
  if (file->map != nullptr && file->map->bytes == nullptr) unmap(*file);
  while (done < count) {
    OVERLAPPED where = at(offset + static_cast<std::int64_t>(done));
    const long got = readOnce(file->handle, out + done, count - done, &where);
    if (got < 0) return got;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done < count && seenToShrink(*file)) return -ENODATA;
  return static_cast<long>(done);
}

// Asked only after a short read, which is where a cut file shows.
bool Win32FileSystem::seenToShrink(OpenFile& file) {
  if (!file.shrunk) {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file.handle, &length)) return false;
    if (length.QuadPart < file.largest) file.shrunk = true;
    file.largest = std::max(file.largest, length.QuadPart);
  }
  return file.shrunk;
}

long Win32FileSystem::writeFile(int handle, const void* data, std::size_t count) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return -EBADF;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD put = 0;
  OVERLAPPED where = at(file->offset);
  if (!::WriteFile(file->handle, data, asked, &put, file->disk ? &where : nullptr))
    return -lastErrno();
  if (file->disk) file->offset += put;
  return static_cast<long>(put);
}

int Win32FileSystem::truncateFile(int handle, std::int64_t length) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return EBADF;
  if (length < 0) return EINVAL;
  // A file of that length already is left alone: Wine's SetEndOfFile fails
  // on a full disk even when the length does not change.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file->handle, &size)) return lastErrno();
  LARGE_INTEGER end{};
  end.QuadPart = length;
  if (size.QuadPart != length && (!::SetFilePointerEx(file->handle, end, nullptr, FILE_BEGIN) ||
                                  !::SetEndOfFile(file->handle)))
    return lastErrno();
  file->offset = length;
  return 0;
}

int Win32FileSystem::fileSize(int handle, std::int64_t& size) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return EBADF;
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file->handle, &length)) return lastErrno();
  size = length.QuadPart;
  return 0;
}

int Win32FileSystem::identify(int handle, FileIdentity& identity) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return EBADF;
  identity = file->identity;
  return 0;
}

int Win32FileSystem::closeFile(int handle) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return EBADF;
  unmap(*file);
  const HANDLE closing = file->handle;
  *file = OpenFile{};
  return ::CloseHandle(closing) ? 0 : lastErrno();
}

int Win32FileSystem::syncFile(int handle) {
  OpenFile* file = knownFile(handle);
  if (file == nullptr) return EBADF;
  return ::FlushFileBuffers(file->handle) ? 0 : lastErrno();
}

int Win32FileSystem::renameFile(const std::string& from, const std::string& to) {
  const std::wstring target = windowsPath(to);
  if (namesDevice(target)) return EACCES;
  return ::MoveFileExW(windowsPath(from).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastErrno();
}

int Win32FileSystem::removeFile(const std::string& path) {
  const std::wstring name = windowsPath(path);
  if (namesDevice(name)) return EACCES;
  return ::DeleteFileW(name.c_str()) ? 0 : lastErrno();
}

// A directory's lock is a named mutex of the session's (or the machine's)
// named after the directory's identity: the second comer finds it there.
// It goes with the last handle, at closeFile or the end of the process,
// leaves nothing in the directory, and no program started inherits it.
// Who holds it cannot be told.
int Win32FileSystem::lockDirectory(const std::string& path, int& handle, LockHolder& holder) {
  const std::wstring name = windowsPath(path);
  const HANDLE directory = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, sharing, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return lastErrno();
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(directory, &information) != 0;
  const int error = known ? 0 : lastErrno();
  ::CloseHandle(directory);
  if (!known) return error;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  wchar_t mutexName[96];
  HANDLE mutex = nullptr;
  for (const wchar_t* space : {L"Global", L"Local"}) {
    std::swprintf(mutexName, std::size(mutexName), L"%ls\\vastor-directory-%08lx-%08lx%08lx",
                  space, information.dwVolumeSerialNumber, information.nFileIndexHigh,
                  information.nFileIndexLow);
    mutex = ::CreateMutexW(nullptr, FALSE, mutexName);
    if (mutex != nullptr) break;
  }
  if (mutex == nullptr) return lastErrno();
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    holder = LockHolder{};
    return EWOULDBLOCK;
  }
  OpenFile file;
  file.handle = mutex;
  auto slot = std::find_if(open_.begin(), open_.end(),
                           [](const OpenFile& f) { return f.handle == INVALID_HANDLE_VALUE; });
  if (slot == open_.end()) slot = open_.insert(open_.end(), OpenFile{});
  *slot = std::move(file);
  handle = static_cast<int>(slot - open_.begin());
  return 0;
}

FileMap* Win32FileSystem::mappedFile(OpenFile& file) {
  if (!file.readable) return nullptr;
  if (!file.mapTried) {
    file.mapTried = true;
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(file.handle, &length) && length.QuadPart > 0 &&
        static_cast<std::uint64_t>(length.QuadPart) <= SIZE_MAX && installPageFaultGuard()) {
      file.section = ::CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
      const char* view = nullptr;
      if (file.section != nullptr)
        view = static_cast<const char*>(::MapViewOfFile(file.section, FILE_MAP_READ, 0, 0, 0));
      if (view != nullptr) {
        file.map.reset(new (std::nothrow) FileMap{view, static_cast<std::size_t>(length.QuadPart),
                                                  &armedCopy, giveUpView});
        if (file.map == nullptr) ::UnmapViewOfFile(view);
      }
      if (file.map == nullptr) unmap(file);
    }
  }
  return file.map != nullptr && file.map->bytes != nullptr ? file.map.get() : nullptr;
}

FileMap* Win32FileSystem::mapOf(int handle) {
  OpenFile* file = knownFile(handle);
  return file != nullptr && file->disk ? mappedFile(*file) : nullptr;
}

// Gives up the view and the mapping; the map's record stays, without bytes,
// for whoever holds it until the file is closed.
void Win32FileSystem::unmap(OpenFile& file) {
  if (file.map != nullptr && file.map->bytes != nullptr) ::UnmapViewOfFile(file.map->bytes);
  if (file.section != nullptr) ::CloseHandle(file.section);
  file.section = nullptr;
  if (file.map != nullptr) *file.map = FileMap{};
}

Win32FileSystem::OpenFile* Win32FileSystem::knownFile(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
  OpenFile& file = open_[static_cast<std::size_t>(handle)];
  return file.handle != INVALID_HANDLE_VALUE ? &file : nullptr;
}

}  // namespace vastor
