#include "services/file_channels.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "services/dos_names.h"

namespace vastor {

struct FileChannel {
  FileChannel(int channelNumber, ChannelMode channelMode, ChannelDevice channelDevice,
              int fileHandle, FileSystem& files, CharacterDevices* devices)
      : number(channelNumber), mode(channelMode), device(channelDevice), handle(fileHandle),
        reader(*this, files, channelDevice != ChannelDevice::none ? devices : nullptr) {}

  int number;
  ChannelMode mode;
  ChannelDevice device;
  int handle;                    // -1 for a device
  std::string fullName;          // normalised, "C:\..." form
  std::string shownName;         // as the run named it, for the messages that name the file
  FileIdentity identity;
  std::uint32_t serial = 0;      // unique among the channels of one FileChannels' life
  std::int32_t position = 0;     // binary: 0-based offset of the next sequential read
  ChannelReader reader;          // text input
  // Output: the block of bytes held, whether the old content is still
  // there, and the bytes the file took since the cut.
  std::array<char, blockSize> block;  // only the bytes below held are ever read
  std::size_t held = 0;
  bool cutPending = false;
  std::int64_t written = 0;
  bool mapAsked = false;         // binary: the file's map was asked for
};

namespace {

using ChannelSlots = std::array<std::unique_ptr<FileChannel>, 256>;

// --- What the system's errors mean ---------------------------------------

enum class Cause {
  missingFile,
  missingDirectory,
  refused,         // access refused
  sharing,         // access refused by a sharing or lock conflict
  writeProtected,  // a read-only file system: refused, reported as a protected disk
  noHandle,
  full,
  device,
  other,
};

Cause causeOf(int error) {
  switch (error) {
    case ENOENT:
      return Cause::missingFile;
    case ENOTDIR:
      return Cause::missingDirectory;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Cause::refused;
    case EROFS:
      return Cause::writeProtected;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return Cause::sharing;
    case EMFILE:
    case ENFILE:
      return Cause::noHandle;
    case ENOSPC:
    case EDQUOT:
    // The file-size limit (ulimit -f) is a disk as full as a real one for
    // this file: it takes no more bytes, and freeing room lets the run through.
    case EFBIG:
      return Cause::full;
    case EIO:
      return Cause::device;
    default:
      return Cause::other;
  }
}

bool isRefusal(Cause cause) {
  return cause == Cause::refused || cause == Cause::sharing || cause == Cause::writeProtected;
}

// The number of a refused access, or of a device error, as opening and
// reading report them.
int refusalNumber(Cause cause) {
  switch (cause) {
    case Cause::sharing:
    case Cause::writeProtected:
      return permissionDenied;
    case Cause::device:
      return deviceIoError;
    default:
      return pathFileAccessError;
  }
}

// Writing out a block or cutting a file: a full disk, a device error, or a
// refusal; anything else that keeps the bytes from the file is a full disk
// for a file and a device error for anything else.
int writeFailureNumber(int error, bool regular) {
  const Cause cause = causeOf(error);
  if (cause == Cause::full) return diskFull;
  if (isRefusal(cause) || cause == Cause::device) return refusalNumber(cause);
  return regular ? diskFull : deviceIoError;
}

int closeFailureNumber(int error) {
  const Cause cause = causeOf(error);
  // A close that reports a full disk lost written bytes: say so.
  if (cause == Cause::full) return diskFull;
  return refusalNumber(cause);
}

// A name as a message shows it: a control byte would act on the terminal
// that standard error goes to, so it is shown as \xNN instead.
std::string shownName(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    }
  }
  return shown;
}

// --- Device words -------------------------------------------------------------

// What a device opened in a mode is, or none when the mode does not suit it.
ChannelDevice deviceFor(DeviceWord word, ChannelMode mode) {
  if (mode == ChannelMode::input) {
    if (word == DeviceWord::keyboard) return ChannelDevice::keyboard;
    if (word == DeviceWord::console) return ChannelDevice::console;
  }
  if (mode == ChannelMode::output) {
    if (word == DeviceWord::screen) return ChannelDevice::screen;
    if (word == DeviceWord::console) return ChannelDevice::console;
  }
  return ChannelDevice::none;
}

// --- Lookup on a file system that tells case apart ----------------------------

std::string joinPath(const std::string& directory, const std::string& entry) {
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

// A typed "README." has no extension: it names the file README.
std::string entryNameOf(const NameComponent& component) {
  const std::string& text = component.text;
  if (component.typed && text.size() > 1 && text.back() == '.') {
    return text.substr(0, text.size() - 1);
  }
  return text;
}

// The first in byte order of the entries of a directory that differ from
// a component's name only in case; empty when there is none.
std::string findEntryIgnoringCase(FileSystem& files, const std::string& directory,
                                  const NameComponent& component) {
  const std::string wanted = entryNameOf(component);
  std::vector<std::string> names;
  if (files.listDirectory(directory, names) != 0) return {};
  std::string best;
  for (const std::string& name : names) {
    if (sameIgnoringCase(name, wanted) && (best.empty() || name < best)) best = name;
  }
  return best;
}

// The entry a component names in a directory: the exact name, else the first
// in byte order that differs only in case; empty when there is none.
std::string findEntry(FileSystem& files, const std::string& directory,
                      const NameComponent& component) {
  const std::string wanted = entryNameOf(component);
  if (files.kindOf(joinPath(directory, wanted)) != EntryKind::missing) return wanted;
  return findEntryIgnoringCase(files, directory, component);
}

// The system path of the directory a name on drive C: lies in, or nothing
// when a directory of it is missing.
std::optional<std::string> locateDirectory(FileSystem& files, const NormalisedName& name) {
  std::string path = "/";
  for (std::size_t i = 0; i + 1 < name.components.size(); ++i) {
    const NameComponent& component = name.components[i];
    // The current directory's own components come from the system as they
    // are: there is nothing to look up (a list reopened for every record
    // would pay a lookup per directory of the path each time).
    if (!component.typed) {
      path = joinPath(path, component.text);
      continue;
    }
    const std::string entry = findEntry(files, path, component);
    if (entry.empty()) return std::nullopt;
    path = joinPath(path, entry);
    if (files.kindOf(path) != EntryKind::directory) return std::nullopt;
  }
  return path;
}

// The system path of a name in its directory (the system path that
// locateDirectory gave). A last component that matches nothing keeps its
// own (upper-case) name, which is the name a file created for it gets.
std::string locateIn(FileSystem& files, const std::string& directory,
                     const NormalisedName& name) {
  if (name.components.empty()) return directory;
  const NameComponent& last = name.components.back();
  if (!last.typed) return joinPath(directory, last.text);
  std::string entry = findEntry(files, directory, last);
  if (entry.empty()) entry = entryNameOf(last);
  return joinPath(directory, entry);
}

// The system path of a name on drive C:, or nothing when a directory of it
// is missing.
std::optional<std::string> locate(FileSystem& files, const NormalisedName& name) {
  const std::optional<std::string> directory = locateDirectory(files, name);
  if (!directory) return std::nullopt;
  return locateIn(files, *directory, name);
}

// --- Opening ------------------------------------------------------------------

// Creating the missing file of a binary open. A file that appeared
// meanwhile is as good as one created.
void createMissingFile(FileSystem& files, const std::string& path, CallSite where) {
  const int error = files.createFile(path);
  if (error == 0 || error == EEXIST) return;
  const Cause cause = causeOf(error);
  if (cause == Cause::full) raiseSystemFailure(tooManyFiles, error, where);
  if (cause == Cause::missingFile || cause == Cause::missingDirectory) {
    raiseSystemFailure(pathNotFound, error, where);  // the directory went away
  }
  if (isRefusal(cause) || cause == Cause::device) {
    raiseSystemFailure(refusalNumber(cause), error, where);
  }
  raiseSystemFailure(pathFileAccessError, error, where);
}

[[noreturn]] void failOpen(int error, ChannelMode mode, CallSite where) {
  const Cause cause = causeOf(error);
  if (cause == Cause::missingDirectory) raiseSystemFailure(pathNotFound, error, where);
  if (isRefusal(cause) || cause == Cause::device) {
    raiseSystemFailure(refusalNumber(cause), error, where);
  }
  if (mode == ChannelMode::input || cause == Cause::missingFile) {
    raiseSystemFailure(fileNotFound, error, where);
  }
  if (mode == ChannelMode::input || cause == Cause::missingFile) {
    raiseSystemFailure(fileNotFound, error, where);
  }
  raiseSystemFailure(pathFileAccessError, error, where);
}

FileAccess accessFor(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::input:
      return FileAccess::read;
    case ChannelMode::output:
      return FileAccess::write;
    case ChannelMode::binary:
      return FileAccess::readWrite;
  }
  return FileAccess::read;
}

// Opens the file at path for input or binary access, creating it for a
// binary open; a binary open that is refused tries write, then read access.
int openOnDisk(FileSystem& files, const std::string& path, ChannelMode mode, CallSite where) {
  int handle = -1;
  int error = files.openFile(path, accessFor(mode), handle);
  if (error == 0) return handle;
  if (mode == ChannelMode::binary && causeOf(error) == Cause::missingFile) {
    createMissingFile(files, path, where);
    error = files.openFile(path, accessFor(mode), handle);
    if (error == 0) return handle;
  }
  if (mode == ChannelMode::binary && isRefusal(causeOf(error))) {
    for (FileAccess fallback : {FileAccess::write, FileAccess::read}) {
      error = files.openFile(path, fallback, handle);
      if (error == 0) return handle;
      if (!isRefusal(causeOf(error))) break;
    }
  }
  failOpen(error, mode, where);
}

// Opens a name for input: the exact name is simply opened, so that a file
// found by it (the additional list, opened for every record it checks)
// costs no lookup of its own; only when there is no such entry is the
// directory searched for one that differs in case. `directory` is the
// system path of the name's directory.
int openInputOnDisk(FileSystem& files, const std::string& directory, const NormalisedName& name,
                    CallSite where) {
  const bool typed = !name.components.empty() && name.components.back().typed;
  const std::string exact = typed ? joinPath(directory, entryNameOf(name.components.back()))
                                  : locateIn(files, directory, name);
  int handle = -1;
  int error = files.openFile(exact, FileAccess::read, handle);
  if (error == 0) return handle;
  if (typed && causeOf(error) == Cause::missingFile) {
    const NameComponent& last = name.components.back();
    const std::string entry = findEntryIgnoringCase(files, directory, last);
    if (!entry.empty() && entry != entryNameOf(last)) {
      error = files.openFile(joinPath(directory, entry), FileAccess::read, handle);
      if (error == 0) return handle;
    }
  }
  failOpen(error, ChannelMode::input, where);
}

// Why an output that is there is not the run's own file to write.
constexpr const char* notOwnSymlink = "a symbolic link, not a file of this run's own";
constexpr const char* notOwnSpecial = "not an ordinary file (a FIFO, a device or the like)";
constexpr const char* notOwnLinked = "a file with more than one name (a hard link)";
constexpr const char* notOwnOwner =
    "belongs to a user who is neither the one running vastor nor the directory's owner";

// A refusal the service decides itself, not the system: `reason` says why.
[[noreturn]] void refuse(int number, const char* reason, CallSite where) {
  Failure failure{failureCode(number), where};
  failure.reason = reason;
  throw failure;
}

// Opens or creates an output file in one step that follows no link. A
// symbolic link, or a FIFO or socket that nobody reads, is no file to write:
// refused as a file that may not be written.
int openOutputOnDisk(FileSystem& files, const std::string& path, OutputFacts& facts,
                     CallSite where) {
  int handle = -1;
  const int error = files.openOutputFile(path, handle, facts);
  if (error == 0) return handle;
  if (error == ELOOP) refuse(pathFileAccessError, notOwnSymlink, where);
  if (error == ENXIO) refuse(pathFileAccessError, notOwnSpecial, where);
  const Cause cause = causeOf(error);
  // The open creates a missing file, so a missing name is a missing directory.
  if (cause == Cause::missingFile || cause == Cause::missingDirectory) {
    raiseSystemFailure(pathNotFound, error, where);
  }
  if (isRefusal(cause) || cause == Cause::device) {
    raiseSystemFailure(refusalNumber(cause), error, where);
  }
  raiseSystemFailure(tooManyFiles, error, where);
}

// Whether an output file that is there is the run's own to write. A link of
// either kind, a FIFO or a device, or a file that a third user owns would
// carry the run's records to whatever that user chose: a board directory
// may be writable by others while root trims it. A file of the directory's
// owner is the board's own (a board of its BBS user, trimmed by root).
// Gives why one is not, or null.
const char* unfitToWrite(const OutputFacts& facts, const FileIdentity& identity) {
  if (!identity.regular) return notOwnSpecial;
  if (facts.links != 1) return notOwnLinked;
  if (!facts.ownedByUser && !facts.ownedByDirectoryOwner) return notOwnOwner;
  return nullptr;
}

void checkNumberFree(bool taken, int number, CallSite where) {
  if (number < 1 || number > 255) raiseFailure(badFileNameOrNumber, where);
  if (taken) raiseFailure(fileAlreadyOpen, where);
}

// What a device word opens in a mode; without a console to read and write,
// no device word names anything.
ChannelDevice openableDevice(CharacterDevices* devices, DeviceWord word, ChannelMode mode,
                             CallSite where) {
  if (word == DeviceWord::unavailable || devices == nullptr) {
    raiseFailure(deviceUnavailable, where);
  }
  const ChannelDevice device = deviceFor(word, mode);
  if (device == ChannelDevice::none) raiseFailure(badFileMode, where);
  return device;
}

// A file open on any channel is not opened for output again by the same name.
void checkNotOpen(const ChannelSlots& channels, const std::string& fullName, CallSite where) {
  for (const auto& channel : channels) {
    if (channel && sameIgnoringCase(channel->fullName, fullName)) {
      raiseFailure(fileAlreadyOpen, where);
    }
  }
}

// Nor by another name of it (a link), so that an output file can never cut
// a file the run reads; only ordinary files have an identity worth comparing.
bool openElsewhere(const ChannelSlots& channels, const FileIdentity& identity) {
  return identity.regular && std::any_of(channels.begin(), channels.end(), [&](const auto& channel) {
           if (!channel) return false;
           const FileIdentity& other = channel->identity;
           return other.regular && other.device == identity.device && other.inode == identity.inode;
         });
}

// A failure of a channel's file: it names the file as the run named it.
[[noreturn]] void failOn(const FileChannel& channel, int number, int error, CallSite where) {
  throw Failure{failureCode(number), where, channel.shownName, error};
}

FileChannel& binaryChannel(FileChannel* channel, CallSite where) {
  if (channel == nullptr) raiseFailure(badFileNameOrNumber, where);
  if (channel->mode != ChannelMode::binary) raiseFailure(badFileMode, where);
  return *channel;
}

void readAtPosition(FileSystem& files, FileChannel& channel, char* destination, int count,
                    CallSite where) {
  const auto wanted = static_cast<std::size_t>(std::max(count, 0));
  // Nothing lies at or beyond the largest position a channel can hold.
  const auto room =
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - channel.position);
  const std::size_t asked = std::min(wanted, room);
  long got = 0;
  if (asked > 0) got = files.readFileAt(channel.handle, destination, asked, channel.position);
  // The file was cut short under the run: what lay beyond is gone, not empty.
  if (got == -ENODATA) failOn(channel, inputPastEnd, 0, where);
  if (got < 0) {
    const int error = static_cast<int>(-got);
    failOn(channel, refusalNumber(causeOf(error)), error, where);
  }
  const std::size_t delivered = std::min(static_cast<std::size_t>(got), asked);
  std::fill(destination + delivered, destination + wanted, '\0');
  channel.position += static_cast<std::int32_t>(delivered);
}

}  // namespace

FileChannels::FileChannels(FileSystem& files, CharacterDevices* devices)
    : files_(files), devices_(devices) {}

FileChannels::~FileChannels() {
  for (const auto& channel : open_) {
    if (channel && channel->handle >= 0) files_.closeFile(channel->handle);
  }
  for (const auto& channel : released_) files_.closeFile(channel->handle);
  if (lockHandle_ >= 0) files_.closeFile(lockHandle_);
}

FileChannel& FileChannels::add(int number, ChannelMode mode, ChannelDevice device, int handle,
                               CallSite where) {
  try {
    auto& slot = open_[static_cast<std::size_t>(number)];
    slot = std::make_unique<FileChannel>(number, mode, device, handle, files_, devices_);
    slot->serial = ++serials_;
    return *slot;
  } catch (const std::bad_alloc&) {
    if (handle >= 0) files_.closeFile(handle);
    raiseFailure(outOfMemory, where);
  }
}

void FileChannels::erase(FileChannel& channel) {
  mapped_[static_cast<std::size_t>(channel.number)] = {};
  open_[static_cast<std::size_t>(channel.number)].reset();
}

void FileChannels::release(FileChannel& channel) {
  mapped_[static_cast<std::size_t>(channel.number)] = {};
  auto& slot = open_[static_cast<std::size_t>(channel.number)];
  released_.push_back(std::move(slot));
}

std::optional<ChannelMode> FileChannels::modeOf(int number) const {
  const FileChannel* channel = find(number);
  if (channel == nullptr) return std::nullopt;
  return channel->mode;
}

std::uint32_t FileChannels::openingOf(int number) const {
  const FileChannel* channel = find(number);
  return channel != nullptr ? channel->serial : 0;
}

FileIdentity FileChannels::identityOf(int number) const {
  const FileChannel* channel = find(number);
  return channel != nullptr ? channel->identity : FileIdentity{};
}

ChannelReader* FileChannels::textReader(int number) {
  FileChannel* channel = find(number);
  return channel != nullptr && channel->mode == ChannelMode::input ? &channel->reader : nullptr;
}

// The program never changes its current directory, so the system is asked
// once (the additional list is opened for every record it checks); a
// directory the system cannot tell is asked for again at the next name.
const std::string& FileChannels::currentDirectory() {
  if (currentDirectory_.empty() && files_.currentDirectory(currentDirectory_) != 0)
    currentDirectory_.clear();
  return currentDirectory_;
}

void FileChannels::lockCurrentDirectory() {
  if (lockHandle_ >= 0) return;
  const std::string directory = currentDirectory();
  if (directory.empty()) return;
  LockHolder holder;
  const int error = files_.lockDirectory(directory, lockHandle_, holder);
  if (error == 0) return;
  lockHandle_ = -1;
  if (error != EWOULDBLOCK) return;
  throw RunEnd{EndKind::busy, 0, directoryInUse(directory, holder, shownName)};
}

void FileChannels::openChannel(std::string_view name, int number, ChannelMode mode,
                               CallSite where) {
  try {
    openNamed(name, number, mode, where);
  } catch (Failure& failure) {
    failure.file = std::string(name);
    throw;
  }
}

void FileChannels::openNamed(std::string_view name, int number, ChannelMode mode,
                             CallSite where) {
  if (name.empty()) raiseFailure(badFileNameOrNumber, where);
  if (const auto word = deviceWordOf(name)) {
    checkNumberFree(find(number) != nullptr, number, where);
    FileChannel& channel =
        add(number, mode, openableDevice(devices_, *word, mode, where), -1, where);
    channel.fullName = upperBytes(name.substr(0, 5));
    channel.shownName = std::string(name);
    return;
  }
  const ResolvedName& resolved = resolve(name, where);
  const NormalisedName& normalised = resolved.normalised;
  if (resolved.wildcard) raiseFailure(badFileName, where);
  checkNumberFree(find(number) != nullptr, number, where);
  std::string fullName = resolved.fullName;
  if (mode == ChannelMode::output) checkNotOpen(open_, fullName, where);
  // Another drive letter names a drive that does not exist.
  const std::optional<std::string> directory =
      normalised.drive != 'C' ? std::nullopt
      : resolved.directory    ? resolved.directory
                              : locateDirectory(files_, normalised);
  if (!directory) raiseFailure(pathNotFound, where);

  OutputFacts facts;
  int handle = -1;
  if (mode == ChannelMode::input) {
    handle = openInputOnDisk(files_, *directory, normalised, where);
  } else {
    const std::string path = locateIn(files_, *directory, normalised);
    handle = mode == ChannelMode::output ? openOutputOnDisk(files_, path, facts, where)
                                         : openOnDisk(files_, path, mode, where);
  }
  FileIdentity identity;
  if (const int error = files_.identify(handle, identity); error != 0) {
    files_.closeFile(handle);
    raiseSystemFailure(refusalNumber(causeOf(error)), error, where);
  }
  int refusal = 0;
  const char* reason = nullptr;
  if (mode == ChannelMode::output) {
    // Writing a file the run reads would destroy it, whatever name reached it.
    if (isInput(identity) || openElsewhere(open_, identity)) {
      refusal = fileAlreadyOpen;
      reason = "one of the files this run reads";
    } else if ((reason = unfitToWrite(facts, identity)) != nullptr) {
      refusal = pathFileAccessError;
    }
  } else if (openForOutput(identity)) {
    refusal = fileAlreadyOpen;  // reading what the run writes: the same file twice
    reason = "one of the files this run writes";
  }
  if (refusal != 0) {
    files_.closeFile(handle);
    refuse(refusal, reason, where);
  }
  FileChannel& channel = add(number, mode, ChannelDevice::none, handle, where);
  channel.fullName = std::move(fullName);
  channel.shownName = std::string(name);
  channel.identity = identity;
  channel.cutPending = mode == ChannelMode::output;
  if (mode != ChannelMode::output) remember(identity);
}

const FileChannels::ResolvedName& FileChannels::resolve(std::string_view name, CallSite where) {
  const std::string& current = currentDirectory();
  if (resolved_ && resolved_->name == name && resolved_->currentDirectory == current)
    return *resolved_;
  ResolvedName made;
  made.normalised = normalise(name, current, where);
  made.name = std::string(name);
  made.currentDirectory = current;
  made.fullName = formatName(made.normalised);
  made.wildcard = hasWildcardAtEnd(made.normalised);
  const std::vector<NameComponent>& components = made.normalised.components;
  const auto directories = components.end() - (components.empty() ? 0 : 1);
  const bool typedDirectory = std::any_of(components.begin(), directories,
                                          [](const NameComponent& part) { return part.typed; });
  if (made.normalised.drive == 'C' && !typedDirectory)
    made.directory = locateDirectory(files_, made.normalised);
  resolved_ = std::move(made);
  return *resolved_;
}

void FileChannels::noteInput(std::string_view name) {
  if (name.empty() || deviceWordOf(name)) return;
  try {
    const NormalisedName normalised = normalise(name, currentDirectory(), CallSite::current());
    if (hasWildcardAtEnd(normalised) || normalised.drive != 'C') return;
    const std::optional<std::string> path = locate(files_, normalised);
    FileIdentity identity;
    if (path && files_.identifyPath(*path, identity) == 0) remember(identity);
  } catch (const Failure&) {
    // A name that its open will refuse reaches no file to keep safe.
  }
}

void FileChannels::remember(const FileIdentity& identity) {
  if (identity.regular && !isInput(identity)) inputs_.push_back(identity);
}

bool FileChannels::isInput(const FileIdentity& identity) const {
  return std::any_of(inputs_.begin(), inputs_.end(), [&](const FileIdentity& input) {
    return input.device == identity.device && input.inode == identity.inode;
  });
}

bool FileChannels::openForOutput(const FileIdentity& identity) const {
  const auto same = [&](const FileChannel& channel) {
    return channel.mode == ChannelMode::output && channel.device == ChannelDevice::none &&
           channel.identity.device == identity.device && channel.identity.inode == identity.inode;
  };
  const auto sameOpen = [&](const auto& channel) { return channel && same(*channel); };
  return identity.regular && (std::any_of(open_.begin(), open_.end(), sameOpen) ||
                              std::any_of(released_.begin(), released_.end(), sameOpen));
}

// --- Output -------------------------------------------------------------------

void FileChannels::writeText(int number, std::string_view text, CallSite where) {
  if (text.empty()) return;
  FileChannel* found = find(number);
  if (found == nullptr) raiseFailure(badFileNameOrNumber, where);
  FileChannel& channel = *found;
  if (channel.mode != ChannelMode::output) raiseFailure(badFileMode, where);
  if (channel.device != ChannelDevice::none) {
    for (const char byte : text) devices_->writeDeviceByte(static_cast<std::uint8_t>(byte));
    return;
  }
  while (!text.empty()) {
    if (channel.held == blockSize) writeOutChannel(channel, where);
    const std::size_t taken = std::min(text.size(), blockSize - channel.held);
    std::copy_n(text.data(), taken, channel.block.data() + channel.held);
    channel.held += taken;
    text.remove_prefix(taken);
  }
}

// A FIFO or a device that took nothing while a signal ends the run: the
// bytes it held back are lost, and the run ends by the signal.
void FileChannels::releaseAndEndBySignal(FileChannel& channel) {
  if (channel.handle >= 0) files_.closeFile(channel.handle);
  erase(channel);
  endBySignal(ProcessSignals::endingSignal());
}

// Empties the old file at the first write-out, then writes the bytes held;
// a short write is continued, and only an error or no progress fails.
void FileChannels::writeOutChannel(FileChannel& channel, CallSite where) {
  const bool regular = channel.identity.regular;
  if (channel.cutPending) {
    if (const int error = files_.truncateFile(channel.handle, 0); error != 0) {
      releaseAndFail(channel, writeFailureNumber(error, regular), error, where);
    }
    channel.cutPending = false;
  }
  std::size_t done = 0;
  while (done < channel.held) {
    const long put =
        files_.writeFile(channel.handle, channel.block.data() + done, channel.held - done);
    if (put == -EINTR) releaseAndEndBySignal(channel);
    if (put <= 0) {
      const int error = put < 0 ? static_cast<int>(-put) : 0;
      const int number = error != 0 ? writeFailureNumber(error, regular)
                                     : (regular ? diskFull : deviceIoError);
      releaseAndFail(channel, number, error, where);
    }
    done += static_cast<std::size_t>(put);
    channel.written += put;
  }
  channel.held = 0;
}

// Drops a channel whose file failed it, then raises the failure: its file
// keeps what reached it, and the ending does not try the same write again.
// A file kept at whole records stays open, released from its number, until
// the close of all channels has cut it back to a record end.
void FileChannels::releaseAndFail(FileChannel& channel, int number, int error, CallSite where) {
  channel.held = 0;
  std::string shownName = channel.shownName;
  const bool kept = keepingRecords_ && std::find(recordOutputs_.begin(), recordOutputs_.end(),
                                                  channel.serial) != recordOutputs_.end();
  if (kept) {
    release(channel);
  } else {
    if (channel.handle >= 0) files_.closeFile(channel.handle);
    erase(channel);
  }
  throw Failure{failureCode(number), where, std::move(shownName), error};
}

void FileChannels::closeChannels(std::initializer_list<int> numbers, CallSite where) {
  if (numbers.size() == 0) {
    if (keepingRecords_) closeAtWholeRecords(where);
    for (const auto& channel : open_) {
      if (channel) closeOne(*channel, where);
    }
    return;
  }
  for (int number : numbers) {
    if (FileChannel* channel = find(number)) closeOne(*channel, where);
  }
}

void FileChannels::closeOne(FileChannel& channel, CallSite where) {
  if (channel.mode == ChannelMode::output && channel.device == ChannelDevice::none) {
    writeOutChannel(channel, where);
  }
  const int handle = channel.handle;
  std::string shownName = std::move(channel.shownName);
  erase(channel);
  if (handle < 0) return;
  if (const int error = files_.closeFile(handle); error != 0) {
    throw Failure{failureCode(closeFailureNumber(error)), where,
                  std::move(shownName), error};
  }
}

std::int32_t FileChannels::channelLength(int number, CallSite where) {
  FileChannel* channel = find(number);
  if (channel == nullptr) raiseFailure(badFileNameOrNumber, where);
  if (channel->device != ChannelDevice::none) return 0;
  if (channel->mode == ChannelMode::output) writeOutChannel(*channel, where);
  std::int64_t size = 0;
  if (const int error = files_.fileSize(channel->handle, size); error != 0) {
    failOn(*channel, refusalNumber(causeOf(error)), error, where);
  }
  // A length beyond what a position can name is told as the largest one.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max()));
}

// --- Whole records -------------------------------------------------------------

namespace {

// Record ends held before every output is written out at once: a file that
// takes a line only now and then (NOTFOUND.LST of a board whose files are
// all there) would otherwise keep every record end since its last block.
constexpr std::size_t mostRecordEndsHeld = 1024;

std::int64_t lengthOf(const FileChannel& channel) {
  return channel.written + static_cast<std::int64_t>(channel.held);
}

}  // namespace

void FileChannels::keepWholeRecords() {
  recordOutputs_.clear();
  recordEnds_.clear();
  for (const auto& channel : open_) {
    if (channel && channel->mode == ChannelMode::output &&
        channel->device == ChannelDevice::none) {
      recordOutputs_.push_back(channel->serial);
    }
  }
  keepingRecords_ = !recordOutputs_.empty();
  if (keepingRecords_) markRecordEnd();
}

void FileChannels::markRecordEnd(CallSite where) {
  if (!keepingRecords_) return;
  const std::size_t width = recordOutputs_.size();
  for (std::size_t i = 0; i < width; ++i) {
    const FileChannel* channel = tracked(recordOutputs_[i]);
    // A file closed or released meanwhile stays as long as it was.
    const bool first = recordEnds_.size() < width;
    recordEnds_.push_back(channel != nullptr ? lengthOf(*channel)
                          : first            ? 0
                                             : recordEnds_[recordEnds_.size() - width]);
  }
  forgetHeldRecordEnds();
  if (recordEnds_.size() / width <= mostRecordEndsHeld) return;
  for (const std::uint32_t serial : recordOutputs_) {
    FileChannel* channel = tracked(serial);
    if (channel != nullptr && find(channel->number) == channel) writeOutChannel(*channel, where);
  }
  forgetHeldRecordEnds();
}

// The channel of an output kept whole, open or released; null once closed.
FileChannel* FileChannels::tracked(std::uint32_t serial) {
  for (const auto& channel : open_) {
    if (channel && channel->serial == serial) return channel.get();
  }
  for (const auto& channel : released_) {
    if (channel->serial == serial) return channel.get();
  }
  return nullptr;
}

// Whether every output's file holds the record end `boundary` (0 the oldest
// held) on disk; a file already closed holds what it will ever hold.
bool FileChannels::recordEndHeld(std::size_t boundary) {
  const std::size_t width = recordOutputs_.size();
  for (std::size_t i = 0; i < width; ++i) {
    const FileChannel* channel = tracked(recordOutputs_[i]);
    if (channel != nullptr && channel->written < recordEnds_[boundary * width + i]) return false;
  }
  return true;
}

// Lengths on disk only grow until the close, so once a record end is held,
// every end before it can be forgotten.
void FileChannels::forgetHeldRecordEnds() {
  const std::size_t width = recordOutputs_.size();
  while (recordEnds_.size() >= 2 * width && recordEndHeld(1)) {
    recordEnds_.erase(recordEnds_.begin(), recordEnds_.begin() + static_cast<std::ptrdiff_t>(width));
  }
}

// The close of all channels while whole records are kept: the record in
// progress is left out of the blocks, every output is written out, and then
// each file is cut back to the latest record end that all of them hold.
// A write-out that fails releases its channel and is raised; the next call
// goes on from there.
void FileChannels::closeAtWholeRecords(CallSite where) {
  const std::size_t width = recordOutputs_.size();
  const std::size_t last = recordEnds_.size() - width;
  for (std::size_t i = 0; i < width; ++i) {
    FileChannel* channel = tracked(recordOutputs_[i]);
    if (channel == nullptr || find(channel->number) != channel) continue;
    const std::int64_t room = std::max<std::int64_t>(0, recordEnds_[last + i] - channel->written);
    channel->held = std::min(channel->held, static_cast<std::size_t>(room));
    writeOutChannel(*channel, where);
  }
  std::size_t held = recordEnds_.size() / width - 1;
  while (held > 0 && !recordEndHeld(held)) --held;
  std::vector<std::pair<FileChannel*, std::int64_t>> cuts;
  for (std::size_t i = 0; i < width; ++i) {
    FileChannel* channel = tracked(recordOutputs_[i]);
    const std::int64_t end = recordEnds_[held * width + i];
    if (channel != nullptr && (channel->written > end || channel->cutPending)) {
      cuts.emplace_back(channel, end);
    }
  }
  // From here on the files are as they stay: no second pass.
  keepingRecords_ = false;
  recordOutputs_.clear();
  recordEnds_.clear();
  std::optional<Failure> failure;
  for (auto [channel, end] : cuts) {
    if (const int error = files_.truncateFile(channel->handle, end); error != 0) {
      // A released file has had its failure reported once already.
      const bool released = find(channel->number) != channel;
      if (!failure && !released) {
        failure = Failure{failureCode(writeFailureNumber(error, true)),
                          where, channel->shownName, error};
      }
      continue;
    }
    channel->written = end;
    channel->cutPending = false;
  }
  for (const auto& channel : released_) files_.closeFile(channel->handle);
  released_.clear();
  if (failure) throw *failure;
}

// --- Binary reads -------------------------------------------------------------

void FileChannels::readBytes(int number, char* destination, int count, CallSite where) {
  FileChannel& channel = binaryChannel(find(number), where);
  noteMap(channel);
  readAtPosition(files_, channel, destination, count, where);
}

void FileChannels::readBytesAtFromFile(int number, std::int32_t position, char* destination,
                                       int count, CallSite where) {
  FileChannel& channel = binaryChannel(find(number), where);
  noteMap(channel);
  if (position <= 0) raiseFailure(badRecordNumber, where);
  channel.position = position - 1;
  readAtPosition(files_, channel, destination, count, where);
}

// The map is asked for once a channel reads, not at its open: a file is
// mapped as it is at its first read (PATHLIST.IDX is opened, and made when
// missing, before its length is looked at).
void FileChannels::noteMap(FileChannel& channel) {
  if (channel.mapAsked) return;
  channel.mapAsked = true;
  FileMap* map = files_.mapOf(channel.handle);
  if (map != nullptr && map->reach <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    mapped_[static_cast<std::size_t>(channel.number)] = {map, &channel.position};
  }
}

std::int64_t FileChannels::readOffset(int number) const {
  const FileChannel* channel = find(number);
  if (channel == nullptr || channel->mode != ChannelMode::input) return 0;
  return channel->reader.offset();
}

long FileChannels::lineAt(int number, std::int64_t offset) {
  const FileChannel* channel = find(number);
  if (channel == nullptr || channel->handle < 0) return 0;
  long line = 1;
  int partner = -1;  // the byte that would join the last line end: 10 after 13, 13 after 10
  std::array<char, 4096> block;
  for (std::int64_t at = 0; at < offset;) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(offset - at, static_cast<std::int64_t>(block.size())));
    const long got = files_.readFileAt(channel->handle, block.data(), wanted, at);
    if (got < 0) return 0;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      const auto byte = static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]);
      if (byte == partner) {
        partner = -1;
      } else if (byte == 10 || byte == 13) {
        ++line;
        partner = byte == 10 ? 13 : 10;
      } else {
        partner = -1;
      }
    }
    at += got;
  }
  return line;
}

// --- The byte reader of text input channels ------------------------------------

std::string_view ChannelReader::takeOrdinaryRun() {
  if (ended_) return {};
  const std::size_t start = next_;
  std::size_t end = start;
  while (end < fill_) {
    const auto byte = static_cast<std::uint8_t>(buffer_[end]);
    if (byte == 0 || byte == 10 || byte == 13 || byte == endOfTextByte) break;
    ++end;
  }
  next_ = end;
  return std::string_view(buffer_.data() + start, end - start);
}

const std::string& ChannelReader::fileName() const { return channel_.shownName; }

bool ChannelReader::refill(CallSite where) {
  if (devices_ != nullptr) {
    const int byte = devices_->readDeviceByte();
    if (byte < 0) return false;
    buffer_[0] = static_cast<char>(byte);
    fill_ = 1;
    next_ = 0;
    return true;
  }
  // A source that never ends (a device of NUL bytes, a FIFO that keeps
  // writing) must not hold off a signal that ends the run.
  if (const int signal = ProcessSignals::endingSignal(); signal != 0) endBySignal(signal);
  const long got = files_.readFile(channel_.handle, buffer_.data(), blockSize);
  if (got == -EINTR) endBySignal(ProcessSignals::endingSignal());
  if (got < 0) {
    const int error = static_cast<int>(-got);
    const Cause cause = causeOf(error);
    if (cause == Cause::device) failOn(channel_, deviceIoError, error, where);
    failOn(channel_, cause == Cause::sharing ? permissionDenied : pathFileAccessError, error,
           where);
  }
  if (got == 0) return false;
  blockStart_ += static_cast<std::int64_t>(fill_);
  fill_ = static_cast<std::size_t>(got);
  next_ = 0;
  return true;
}

}  // namespace vastor
