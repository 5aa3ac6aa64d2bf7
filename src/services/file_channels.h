// Numbered channels: every file of a run is opened by name on a channel
// number in input, output or binary mode, and from then on named by number.
// Text channels move data in 512-byte blocks; an output channel empties its
// old file only at its first write-out (or its close). An output is only
// ever the run's own ordinary file, never one of the files it reads, and
// once asked to, the channels end every run with the output files holding
// whole records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "services/dos_names.h"
#include "services/failures.h"

namespace vastor {

enum class ChannelMode { input = 1, output = 2, binary = 32 };

// What a device word names once opened.
enum class ChannelDevice { none, keyboard, screen, console };

// Where device channels read and write: the console's keyboard source and
// screen writer.
class CharacterDevices {
 public:
  virtual ~CharacterDevices() = default;
  // The next byte from the keyboard source (waiting), -1 when it has ended.
  virtual int readDeviceByte() = 0;
  virtual void writeDeviceByte(std::uint8_t byte) = 0;
};

constexpr std::size_t blockSize = 512;
// The byte that ends a text file: nothing after it is read.
constexpr std::uint8_t endOfTextByte = 26;

struct FileChannel;  // a channel's state, the channels' own

// The byte reader of one text input channel: its block and where in it the
// next byte lies. FileChannels gives it out for each text input channel.
class ChannelReader {
 public:
  ChannelReader(const ChannelReader&) = delete;
  ChannelReader& operator=(const ChannelReader&) = delete;

  // The next byte, or -1 at the end of the file (no further byte, or a byte
  // 26, which stays unread). Here to be inlined: every byte of DOWNLOAD.TXT
  // and of each reading of the additional list passes through it.
  int nextByte(CallSite where = CallSite::current()) {
    if (ended_) return -1;
    if (next_ == fill_ && !refill(where)) {
      ended_ = true;
      return -1;
    }
    const auto byte = static_cast<std::uint8_t>(buffer_[next_++]);
    if (byte == endOfTextByte) {
      --next_;  // stays unread: nothing after it is ever read
      ended_ = true;
      return -1;
    }
    return byte;
  }
  // Undoes the last nextByte that delivered a byte.
  void putBackByte() {
    if (next_ != 0) --next_;
  }
  // The bytes waiting in the block from the read position on, up to the
  // first one that the text readers look at themselves (0, 10, 13 or 26),
  // taken as nextByte would take them one by one; empty when the block is
  // used up or starts with such a byte.
  std::string_view takeOrdinaryRun();
  // A device delivers what is typed: a reader that waits there for a byte
  // that may never come hangs.
  bool readsDevice() const { return devices_ != nullptr; }
  // The file offset of the next byte it delivers.
  std::int64_t offset() const { return blockStart_ + static_cast<std::int64_t>(next_); }
  // The file as the run named it, for the failures of its text.
  const std::string& fileName() const;

 private:
  friend struct FileChannel;
  ChannelReader(FileChannel& channel, FileSystem& files, CharacterDevices* devices)
      : channel_(channel), files_(files), devices_(devices) {}
  // One system read of up to a block (one byte from a device); false when
  // it delivers nothing.
  bool refill(CallSite where);

  FileChannel& channel_;
  FileSystem& files_;
  CharacterDevices* devices_;  // null unless the channel is a device
  std::array<char, blockSize> buffer_;  // only the bytes below fill_ are ever read
  std::size_t fill_ = 0;
  std::size_t next_ = 0;
  std::int64_t blockStart_ = 0;  // the file offset of the block's first byte
  bool ended_ = false;           // set for good at the end of the file
};

class FileChannels {
 public:
  explicit FileChannels(FileSystem& files, CharacterDevices* devices = nullptr);
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;
  ~FileChannels();  // releases handles without writing anything out

  // Every failure of the open names the file as `name` gives it. An output
  // open creates the file, or opens an existing one only when it is an
  // ordinary file with one name that belongs to the run's user or to its
  // directory's owner (else 75), and never one of the run's inputs (55); an
  // input or binary open of a file open for output fails with 55.
  void openChannel(std::string_view name, int number, ChannelMode mode,
                   CallSite where = CallSite::current());
  // Counts the file a name gives, if it exists, among the run's inputs
  // without opening it, so that no output is ever opened on it; a name that
  // reaches no file, or no name at all, counts nothing and fails nothing.
  void noteInput(std::string_view name);

  // Whole records. From keepWholeRecords on, the output files open then end
  // every close of all channels at a record end that both (all) of them
  // hold whole: what lies beyond, the record in progress or records that
  // another file could not take, is cut back. markRecordEnd tells that the
  // bytes written so far end a record.
  void keepWholeRecords();
  void markRecordEnd(CallSite where = CallSite::current());
  // Closes the listed channels in turn (those not open are passed over); an
  // empty list closes every open channel. Output is written out first; a
  // channel whose write-out fails is released at once and the failure
  // raised, and a further call goes on with the rest.
  void closeChannels(std::initializer_list<int> numbers = {},
                     CallSite where = CallSite::current());
  std::int32_t channelLength(int number, CallSite where = CallSite::current());
  void readBytes(int number, char* destination, int count,
                 CallSite where = CallSite::current());
  // Here to be inlined: every candidate of the index scan is one such read.
  // A read that its file's map holds whole is copied out of the map at once;
  // every other read, and every failure, is readBytesAtFromFile's.
  void readBytesAt(int number, std::int32_t position, char* destination, int count,
                   CallSite where = CallSite::current()) {
    if (number >= 1 && number <= maxNumber && position > 0 && count >= 0) {
      const MappedChannel& mapped = mapped_[static_cast<std::size_t>(number)];
      const auto end = static_cast<std::size_t>(position - 1) + static_cast<std::size_t>(count);
      if (mapped.map != nullptr && end <= mapped.map->reach &&
          mapped.map->copy(destination, static_cast<std::size_t>(position - 1),
                           static_cast<std::size_t>(count))) {
        *mapped.position = static_cast<std::int32_t>(end);
        return;
      }
    }
    readBytesAtFromFile(number, position, destination, count, where);
  }

  // For the messages that say where in a text file a failure lies: the file
  // offset of the next byte a text input channel delivers, and the line
  // (from 1) that an offset lies on, as an editor counts lines (CR LF, LF,
  // CR and LF CR each end one). 0 when the channel cannot tell; never fails.
  std::int64_t readOffset(int number) const;
  long lineAt(int number, std::int64_t offset);

  // For the field reader and the line writer.
  // The mode of the open channel with this number; nothing for a number
  // that is not open (also for numbers outside 1 to 255).
  std::optional<ChannelMode> modeOf(int number) const;
  // Tells this opening of a channel from every other one in the channels'
  // life, so that a number opened anew is seen to be another file; 0 when
  // the number is not open.
  std::uint32_t openingOf(int number) const;
  // The identity of the file open on a channel: how long it is and whether
  // it changed since; the empty identity for a device or a number not open.
  FileIdentity identityOf(int number) const;
  // The byte reader of an open text input channel (a file or a device), or
  // null for any other number.
  ChannelReader* textReader(int number);
  // Appends text to an output channel's block, writing out each full block
  // first; any other channel refuses its first byte (54).
  void writeText(int number, std::string_view text, CallSite where = CallSite::current());

  // Keeps other runs (and index builds) out of the current directory, where
  // the run's files are, until the channels are taken down: two runs there
  // would interleave their blocks in one DOWNLOAD.NEW. A directory that
  // another process holds ends the run before any file is touched
  // (RunEnd busy, naming the directory and the process). Where no lock can
  // be taken at all, the run goes on as it would without one.
  void lockCurrentDirectory();

 private:
  static constexpr int maxNumber = 255;
  // The open channels by number (0 unused): each found with one look into
  // the array, which every field read and every print make.
  using OpenChannels = std::array<std::unique_ptr<FileChannel>, maxNumber + 1>;

  FileChannel* find(int number) const {
    return number >= 1 && number <= maxNumber ? open_[static_cast<std::size_t>(number)].get()
                                              : nullptr;
  }
  FileChannel& add(int number, ChannelMode mode, ChannelDevice device, int handle,
                   CallSite where);
  // Takes a channel off its number and drops it, or (release) keeps it with
  // its file open until the close of all channels.
  void erase(FileChannel& channel);
  void release(FileChannel& channel);
  void openNamed(std::string_view name, int number, ChannelMode mode, CallSite where);
  // The name a disk file was last opened by, and what it comes to without a
  // look at the disk: the list, opened for every record, works its name out
  // once. The directory is there when no typed component leads to it (the
  // current directory's own components need no lookup).
  struct ResolvedName {
    std::string name;  // as it was given
    std::string currentDirectory;
    NormalisedName normalised;
    std::string fullName;
    bool wildcard = false;
    std::optional<std::string> directory;
  };
  const ResolvedName& resolve(std::string_view name, CallSite where);
  std::optional<ResolvedName> resolved_;
  FileSystem& files_;
  CharacterDevices* devices_;
  int lockHandle_ = -1;
  std::string currentDirectory_;  // empty until the system told it
  const std::string& currentDirectory();
  void writeOutChannel(FileChannel& channel, CallSite where);
  void closeOne(FileChannel& channel, CallSite where);
  [[noreturn]] void releaseAndFail(FileChannel& channel, int number, int error, CallSite where);
  [[noreturn]] void releaseAndEndBySignal(FileChannel& channel);
  void remember(const FileIdentity& identity);
  bool isInput(const FileIdentity& identity) const;
  bool openForOutput(const FileIdentity& identity) const;

  // Whole records.
  FileChannel* tracked(std::uint32_t serial);
  bool recordEndHeld(std::size_t boundary);
  void forgetHeldRecordEnds();
  void closeAtWholeRecords(CallSite where);

  OpenChannels open_;
  // The binary channels whose file has a map, by number, with the channel's
  // position: what readBytesAt needs at hand, without a look at the channel.
  // Filled at a channel's first binary read, emptied when it closes. A map
  // reaches no further than a position can name (a larger file is read
  // without it), and a map's reach only ever shrinks.
  struct MappedChannel {
    FileMap* map = nullptr;
    std::int32_t* position = nullptr;
  };
  std::array<MappedChannel, maxNumber + 1> mapped_{};
  void readBytesAtFromFile(int number, std::int32_t position, char* destination, int count,
                           CallSite where);
  void noteMap(FileChannel& channel);
  // Released from their numbers, kept (with their files) until the close
  // of all channels.
  std::vector<std::unique_ptr<FileChannel>> released_;
  std::uint32_t serials_ = 0;
  std::vector<FileIdentity> inputs_;  // every file the run has read, by identity
  bool keepingRecords_ = false;
  std::vector<std::uint32_t> recordOutputs_;  // the serials of the outputs kept whole
  // The outputs' lengths at record ends, recordOutputs_.size() values per
  // end, oldest first: the latest end every file holds on disk, and every
  // end after it.
  std::deque<std::int64_t> recordEnds_;
};

}  // namespace vastor
