/*
 * A flat map from full path to shared node stands in for the disk; directories are nodes too, and
 * what they contain follows from the paths. Opening puts a node into a numbered handle, which
 * reads, writes and cuts then work through, so a node lives on while a name or a handle refers to
 * it. Operations log themselves first, or once their handle is found, then answer a planted fault,
 * if one applies, before looking at the tree. Lookups return errno values, while reads and writes
 * return a byte count or a negated errno.
 */
#include "support/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace vastor::testing {

namespace {

// "/A/B.TXT" gives "/A" and "/A" gives "/". The root is its own parent, so a loop that climbs with
// this must stop at "/" itself.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

const char* accessName(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return "read";
    case FileAccess::write:
      return "write";
    case FileAccess::readWrite:
      return "readWrite";
  }
  return "?";
}

}  // namespace

// The root has to exist from the start: makeParents never makes it, and parentError ends its climb
// there.
FakeFileSystem::FakeFileSystem() { nodes_["/"] = makeNode(EntryKind::directory, {}); }

void FakeFileSystem::addFile(const std::string& path, std::string bytes) {
  makeParents(path);
  // A replaced path gets a new node with a new inode. Handles already open, and other hard links,
  // keep the old node and its bytes.
  nodes_[path] = makeNode(EntryKind::file, std::move(bytes));
}

void FakeFileSystem::rewriteFile(const std::string& path, std::string bytes,
                                 std::int64_t modified) {
  const auto node = nodeAt(path);
  if (node == nullptr || node->kind == EntryKind::directory) {
    throw std::logic_error("FakeFileSystem: no file " + path);
  }
  node->bytes = std::move(bytes);
  // The given time is stored as it is and clock_ does not move, so a test can repeat the time the
  // file already had.
  node->modified = modified;
}

void FakeFileSystem::addDirectory(const std::string& path) {
  makeParents(path);
  const auto node = nodeAt(path);
  // A directory that is already there keeps its inode and owner; a file or device at the path
  // gives way to a new directory.
  if (node == nullptr || node->kind != EntryKind::directory) {
    nodes_[path] = makeNode(EntryKind::directory, {});
  }
}

void FakeFileSystem::addLink(const std::string& path, const std::string& existing) {
  const auto node = nodeAt(existing);
  if (node == nullptr) throw std::logic_error("FakeFileSystem: no file " + existing);
  makeParents(path);
  // Both names share one node, which is why a write through either shows in both and linkCount
  // finds them by comparing pointers.
  nodes_[path] = node;
}

void FakeFileSystem::addSymlink(const std::string& path, const std::string& target) {
  makeParents(path);
  auto node = makeNode(EntryKind::file, {});
  // The node's kind says file, but a non-empty linkTarget is what marks a link. Code that takes a
  // node from entryAt must check it; nodeAt does not hand out a link.
  node->linkTarget = target;
  nodes_[path] = node;
}

void FakeFileSystem::setOwner(const std::string& path, std::uint32_t user) {
  // entryAt does not follow links, so for a symbolic link this changes the owner of the link, not
  // of its target.
  const auto node = entryAt(path);
  if (node == nullptr) throw std::logic_error("FakeFileSystem: no entry " + path);
  node->owner = user;
}

void FakeFileSystem::addDevice(const std::string& path, std::string bytes) {
  makeParents(path);
  nodes_[path] = makeNode(EntryKind::other, std::move(bytes));
}

void FakeFileSystem::setCurrentDirectory(const std::string& path) {
  addDirectory(path);
  currentDirectory_ = path;
}

bool FakeFileSystem::exists(const std::string& path) const { return nodeAt(path) != nullptr; }

std::string FakeFileSystem::contents(const std::string& path) const {
  const auto node = nodeAt(path);
  if (node == nullptr || node->kind == EntryKind::directory) {
    throw std::logic_error("FakeFileSystem: no file " + path);
  }
  return node->bytes;
}

void FakeFileSystem::failOpen(const std::string& path, FileAccess access, int error) {
  openFaults_[{path, access}] = error;
}
void FakeFileSystem::failCreate(const std::string& path, int error) { createFaults_[path] = error; }
void FakeFileSystem::failReads(const std::string& path, int error, std::size_t from) {
  // Both maps are set together, so planting again for the same path replaces the error and the
  // starting offset.
  readFaults_[path] = error;
  readFaultsFrom_[path] = from;
}
void FakeFileSystem::failWrites(const std::string& path, int error) { writeFaults_[path] = error; }
void FakeFileSystem::failTruncate(const std::string& path, int error) {
  truncateFaults_[path] = error;
}
void FakeFileSystem::failClose(const std::string& path, int error) { closeFaults_[path] = error; }
void FakeFileSystem::failCurrentDirectory(int error) { currentDirectoryError_ = error; }
void FakeFileSystem::failSync(const std::string& path, int error) { syncFaults_[path] = error; }
void FakeFileSystem::failList(const std::string& path, int error) { listFaults_[path] = error; }
void FakeFileSystem::failRename(const std::string& to, int error) { renameFaults_[to] = error; }
void FakeFileSystem::failLock(const std::string& path, int error) { lockFaults_[path] = error; }
void FakeFileSystem::holdLock(const std::string& path, LockHolder holder) {
  heldLocks_[path] = std::move(holder);
}

bool FakeFileSystem::isLocked(const std::string& path) const {
  // This looks only at this object's own handles; a lock planted with holdLock does not count
  // here.
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
    return entry.second.lock && entry.second.path == path;
  });
}

void FakeFileSystem::fillUpAfter(std::size_t bytes, int error) {
  diskLimited_ = true;
  diskRoom_ = bytes;
  diskFullError_ = error;
}

void FakeFileSystem::limitEachWrite(std::size_t bytes) {
  writesLimited_ = true;
  writeLimit_ = bytes;
}

int FakeFileSystem::callCount(std::string_view operation) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
    // The operation must be followed by a space or the end of the entry. Otherwise "readFile"
    // would also count the "readFileAt" entries.
    return c.compare(0, operation.size(), operation) == 0 &&
           (c.size() == operation.size() || c[operation.size()] == ' ');
  }));
}

int FakeFileSystem::currentDirectory(std::string& path) {
  log("currentDirectory");
  if (currentDirectoryError_ != 0) return currentDirectoryError_;
  path = currentDirectory_;
  return 0;
}

int FakeFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  log("listDirectory " + path);
  // The names are cleared before any check, so a failed call leaves no old names behind.
  names.clear();
  if (const int error = plantedFault(listFaults_, path); error != 0) return error;
  if (const int error = parentError(path); error != 0) return error;
  const auto node = nodeAt(path);
  if (node == nullptr) return ENOENT;
  if (node->kind != EntryKind::directory) return ENOTDIR;
  for (const auto& [entry, _] : nodes_) {
    // Only direct children match: for "/A", "/A/B.TXT" is listed, but "/A/C/D.TXT" is not, its
    // parent being "/A/C". The root is skipped because it is its own parent and would list itself.
    if (entry != "/" && parentOf(entry) == path)
      names.push_back(entry.substr(entry.rfind('/') + 1));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  return 0;
}

EntryKind FakeFileSystem::kindOf(const std::string& path) {
  log("kindOf " + path);
  const auto node = nodeAt(path);
  return node == nullptr || parentError(path) != 0 ? EntryKind::missing : node->kind;
}

int FakeFileSystem::openFile(const std::string& path, FileAccess access, int& handle) {
  log("openFile " + path + " " + accessName(access));
  // The planted fault comes before the lookup, so it also answers for a path that does not exist.
  // On any failure `handle` keeps the value it had.
  if (const auto fault = openFaults_.find({path, access}); fault != openFaults_.end()) {
    return fault->second;
  }
  if (const int error = parentError(path); error != 0) return error;
  const auto node = nodeAt(path);
  if (node == nullptr) return ENOENT;
  if (node->kind == EntryKind::directory) return EISDIR;
  handle = nextHandle_++;
  handles_[handle] = Handle{node, path, access, 0};
  return 0;
}

int FakeFileSystem::createFile(const std::string& path) {
  log("createFile " + path);
  int error = 0;
  createNode(path, error);
  return error;
}

// Shared by createFile and openOutputFile. It logs nothing itself, so a file made by
// openOutputFile adds no "createFile" entry, though a fault planted with failCreate still stops
// it.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::createNode(const std::string& path,
                                                                 int& error) {
  error = plantedFault(createFaults_, path);
  if (error == 0) error = parentError(path);
  // entryAt sees a symbolic link even when its target is missing, so a dangling link also gives
  // EEXIST.
  if (error == 0 && entryAt(path) != nullptr) error = EEXIST;
  if (error != 0) return nullptr;
  auto node = makeNode(EntryKind::file, {});
  nodes_[path] = node;
  return node;
}

int FakeFileSystem::openOutputFile(const std::string& path, int& handle, OutputFacts& facts) {
  log("openOutputFile " + path);
  facts = OutputFacts{};
  // There is no separate fault for this call: one planted with failOpen for write access stops
  // both this and openFile.
  if (const auto fault = openFaults_.find({path, FileAccess::write}); fault != openFaults_.end()) {
    return fault->second;
  }
  if (const int error = parentError(path); error != 0) return error;
  auto node = entryAt(path);
  if (node == nullptr) {
    int error = 0;
    node = createNode(path, error);
    if (node == nullptr) return error;
    facts.created = true;
  }
  // The node came from entryAt, so a link is still visible here and is refused instead of
  // followed.
  if (!node->linkTarget.empty()) return ELOOP;
  if (node->kind == EntryKind::directory) return EISDIR;
  // The count is taken after a possible creation, so a new file reports one link.
  facts.links = linkCount(node);
  facts.ownedByUser = node->owner == runUser_;
  // parentError has already found the parent, so entryAt cannot return null here.
  facts.ownedByDirectoryOwner = node->owner == entryAt(parentOf(path))->owner;
  handle = nextHandle_++;
  handles_[handle] = Handle{node, path, FileAccess::write, 0};
  return 0;
}

int FakeFileSystem::identifyPath(const std::string& path, FileIdentity& identity) {
  log("identifyPath " + path);
  if (const int error = parentError(path); error != 0) return error;
  const auto node = nodeAt(path);
  if (node == nullptr) return ENOENT;
  identityOf(*node, identity);
  return 0;
}

long FakeFileSystem::readFile(int handle, void* buffer, std::size_t count) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return -EBADF;
  log("readFile " + open->path + " " + std::to_string(count));
  const long got = readInto(*open, buffer, count, open->offset);
  // Only a read that delivers bytes moves the position; after an error or at the end of the file
  // it stays put.
  if (got > 0) open->offset += static_cast<std::size_t>(got);
  return got;
}

long FakeFileSystem::readFileAt(int handle, void* buffer, std::size_t count, std::int64_t offset) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return -EBADF;
  log("readFileAt " + open->path + " " + std::to_string(count) + " @" + std::to_string(offset));
  // This must come before the cast, which would turn a negative offset into a huge unsigned one
  // and make it look like the end of the file.
  if (offset < 0) return -EINVAL;
  return readInto(*open, buffer, count, static_cast<std::size_t>(offset));
}

long FakeFileSystem::writeFile(int handle, const void* data, std::size_t count) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return -EBADF;
  log("writeFile " + open->path + " " + std::to_string(count));
  if (open->access == FileAccess::read) return -EBADF;
  if (const int error = plantedFault(writeFaults_, open->path); error != 0) return -error;
  // The two limits apply in turn. With 512 bytes per write and room for 100, a write of 600 is cut
  // to 512 and then to 100; it returns 100 and leaves no room, so the next write gets the disk
  // error.
  if (writesLimited_) count = std::min(count, writeLimit_);
  if (diskLimited_) {
    if (diskRoom_ == 0) return -diskFullError_;
    count = std::min(count, diskRoom_);
    diskRoom_ -= count;
  }
  std::string& bytes = open->node->bytes;
  // A device appends to the bytes it holds, wherever the handle stands, so output does not
  // overwrite the input given to addDevice.
  const std::size_t at = open->node->kind == EntryKind::other ? bytes.size() : open->offset;
  // The position can lie past the end if another handle cut the file. With 4 bytes left and a
  // position of 10, writing 3 bytes grows the file to 13, with bytes 4 to 9 zero.
  if (bytes.size() < at + count) bytes.resize(at + count, '\0');
  bytes.replace(at, count, static_cast<const char*>(data), count);
  open->node->modified = clock_++;
  open->offset = at + count;
  return static_cast<long>(count);
}

int FakeFileSystem::truncateFile(int handle, std::int64_t length) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return EBADF;
  log("truncateFile " + open->path + " " + std::to_string(length));
  if (const int error = plantedFault(truncateFaults_, open->path); error != 0) return error;
  if (open->node->kind != EntryKind::file || open->access == FileAccess::read || length < 0) {
    return EINVAL;
  }
  open->node->bytes.resize(static_cast<std::size_t>(length), '\0');
  open->node->modified = clock_++;
  // The position moves to the new end, so the next write through this handle continues from there.
  open->offset = static_cast<std::size_t>(length);
  return 0;
}

int FakeFileSystem::fileSize(int handle, std::int64_t& size) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return EBADF;
  log("fileSize " + open->path);
  size = static_cast<std::int64_t>(open->node->bytes.size());
  return 0;
}

int FakeFileSystem::identify(int handle, FileIdentity& identity) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return EBADF;
  log("identify " + open->path);
  identityOf(*open->node, identity);
  return 0;
}

int FakeFileSystem::closeFile(int handle) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return EBADF;
  log("closeFile " + open->path);
  // The fault is looked up before the erase, because `open` points into the erased entry. Erasing
  // also frees a directory lock, since isLocked searches the handles.
  const int error = plantedFault(closeFaults_, open->path);
  handles_.erase(handle);
  return error;
}

int FakeFileSystem::lockDirectory(const std::string& path, int& handle, LockHolder& holder) {
  log("lockDirectory " + path);
  if (const int error = plantedFault(lockFaults_, path); error != 0) return error;
  if (const int error = parentError(path); error != 0) return error;
  const auto node = nodeAt(path);
  if (node == nullptr) return ENOENT;
  if (node->kind != EntryKind::directory) return ENOTDIR;
  // A planted holder is checked first and is passed on to the caller; a lock held by one of this
  // object's handles yields an empty holder instead.
  if (const auto held = heldLocks_.find(path); held != heldLocks_.end()) {
    holder = held->second;
    return EWOULDBLOCK;
  }
  if (isLocked(path)) {
    holder = LockHolder{};
    return EWOULDBLOCK;
  }
  handle = nextHandle_++;
  // The lock is an ordinary handle with its flag set, so it counts in openHandles until closeFile
  // releases it.
  handles_[handle] = Handle{node, path, FileAccess::read, 0, true};
  return 0;
}

int FakeFileSystem::syncFile(int handle) {
  Handle* open = handleFor(handle);
  if (open == nullptr) return EBADF;
  log("syncFile " + open->path);
  return plantedFault(syncFaults_, open->path);
}

int FakeFileSystem::renameFile(const std::string& from, const std::string& to) {
  log("renameFile " + from + " " + to);
  if (const int error = plantedFault(renameFaults_, to); error != 0) return error;
  if (const int error = parentError(to); error != 0) return error;
  const auto node = entryAt(from);
  if (node == nullptr) return ENOENT;
  const auto target = entryAt(to);
  if (target != nullptr && target->kind == EntryKind::directory) return EISDIR;
  // A file already at `to` loses that name but lives on in open handles and other links. Handles
  // keep the path they were opened with, so their log entries and faults still go by the old name.
  nodes_[to] = node;
  nodes_.erase(from);
  return 0;
}

int FakeFileSystem::removeFile(const std::string& path) {
  log("removeFile " + path);
  const auto node = entryAt(path);
  if (node == nullptr) return ENOENT;
  if (node->kind == EntryKind::directory) return EISDIR;
  // Only the name goes: a symbolic link is removed without touching its target, and open handles
  // can still use the node.
  nodes_.erase(path);
  return 0;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::entryAt(const std::string& path) const {
  const auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : found->second;
}

// Links are followed only at the end of the path, and each target is looked up as a full key of
// the map, so it must be absolute. Up to 8 links are followed; a longer chain, a loop or a missing
// target gives null, which callers treat as missing.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::nodeAt(const std::string& path) const {
  auto node = entryAt(path);
  // A few steps, as a real lookup gives up on a loop of links.
  for (int step = 0; step < 8 && node != nullptr && !node->linkTarget.empty(); ++step) {
    node = entryAt(node->linkTarget);
  }
  return node != nullptr && node->linkTarget.empty() ? node : nullptr;
}

std::uint64_t FakeFileSystem::linkCount(const std::shared_ptr<Node>& node) const {
  return static_cast<std::uint64_t>(std::count_if(
      nodes_.begin(), nodes_.end(), [&](const auto& entry) { return entry.second == node; }));
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::makeNode(EntryKind kind, std::string bytes) {
  // Every node takes a fresh inode and the next time step, so no two made here share either. The
  // owner is the run's user at this moment; a later setRunUser does not change it.
  return std::make_shared<Node>(Node{kind, std::move(bytes), nextInode_++, runUser_, {}, clock_++});
}

void FakeFileSystem::identityOf(const Node& node, FileIdentity& identity) const {
  // All nodes report the same device, so the inode alone tells them apart.
  identity.device = 1;
  identity.inode = node.inode;
  identity.regular = node.kind == EntryKind::file;
  identity.size = static_cast<std::int64_t>(node.bytes.size());
  identity.modified = node.modified;
  identity.changed = node.modified;
}

void FakeFileSystem::makeParents(const std::string& path) {
  if (path.empty() || path[0] != '/')
    throw std::logic_error("FakeFileSystem: not absolute: " + path);
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // "/A/B/C.TXT" makes "/A" and "/A/B" but not the last part. An existing entry is left alone
    // even if it is a file, and parentError then reports ENOTDIR for paths below it.
    auto& node = nodes_[path.substr(0, slash)];
    if (node == nullptr) node = makeNode(EntryKind::directory, {});
  }
}

// What a real lookup says when a directory on the way is missing or a file.
int FakeFileSystem::parentError(const std::string& path) const {
  if (path == "/") return 0;
  // The climb goes from the nearest directory up to the root, and the first problem met decides
  // the error.
  for (std::string directory = parentOf(path);; directory = parentOf(directory)) {
    const auto node = nodeAt(directory);
    if (node == nullptr) return ENOENT;
    if (node->kind != EntryKind::directory) return ENOTDIR;
    if (directory == "/") return 0;
  }
}

// The pointer stays valid while other handles open and close, as std::map does not move its
// entries, but not after this handle is erased.
FakeFileSystem::Handle* FakeFileSystem::handleFor(int handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

int FakeFileSystem::plantedFault(const std::map<std::string, int>& faults,
                                 const std::string& path) const {
  const auto found = faults.find(path);
  // 0 means no fault, so planting 0 for a path lifts an earlier one.
  return found == faults.end() ? 0 : found->second;
}

long FakeFileSystem::readInto(Handle& open, void* buffer, std::size_t count, std::size_t offset) {
  if (open.access == FileAccess::write) return -EBADF;
  if (const int error = plantedFault(readFaults_, open.path);
      error != 0 && offset >= readFaultsFrom_[open.path]) {
    return -error;
  }
  const std::string& bytes = open.node->bytes;
  // Returning here at or past the end also keeps the subtraction below from wrapping. With 10
  // bytes, offset 8 and a count of 512, the read gives 2.
  if (offset >= bytes.size()) return 0;
  const std::size_t got = std::min(count, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, got);
  return static_cast<long>(got);
}

}  // namespace vastor::testing
