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
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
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

struct FileChannel {
  int number = 0;
  ChannelMode mode = ChannelMode::input;
  ChannelDevice device = ChannelDevice::none;
  int handle = -1;
  std::string fullName;          // normalised, "C:\..." form
  std::string shownName;         // as the run named it, for the messages that name the file
  FileIdentity identity;
  std::int32_t position = 0;     // binary: 0-based offset of the next sequential read
  bool endOfFile = false;        // binary: the last read came up short
  bool cutPending = false;       // output: the old content is still there
  std::int64_t written = 0;      // output: bytes the file took since the cut
  std::uint32_t serial = 0;      // unique among the channels of one table's life
  // Text channels: the block buffer and the read state of the byte reader.
  std::array<char, blockSize> buffer{};
  std::size_t fill = 0;          // input: bytes of the last refill; output: bytes held
  std::size_t next = 0;          // input: index of the next byte to deliver
  std::int64_t blockStart = 0;   // input: the file offset of the block's first byte
  bool dataAvailable = true;     // input: cleared for good at the end of the file
  bool backedUp = false;         // input: putBackByte stepped back
  std::uint8_t column = 0;       // output: the line writer's column count
};

// The open channels in number order, each found by its number with one look
// into an array: the index scan reads channel 1 for every candidate.
class ChannelTable {
 public:
  using Map = std::map<int, FileChannel>;
  static constexpr int maxNumber = 255;

  FileChannel* find(int number) const {
    return number >= 1 && number <= maxNumber ? byNumber_[number] : nullptr;
  }
  // A fresh channel under a free number from 1 to 255.
  FileChannel& add(int number) {
    FileChannel& channel = channels_[number];
    byNumber_[number] = &channel;
    return channel;
  }
  void erase(int number) {
    channels_.erase(number);
    byNumber_[number] = nullptr;
  }
  // Takes a channel out of the table, its number free again, but keeps it
  // (with its file) among the released ones until dropRelease.
  FileChannel& release(int number) {
    FileChannel& kept = released_.emplace_back(std::move(channels_.at(number)));
    erase(number);
    return kept;
  }
  std::list<FileChannel>& released() { return released_; }
  const std::list<FileChannel>& released() const { return released_; }
  bool empty() const { return channels_.empty(); }
  Map::iterator begin() { return channels_.begin(); }
  Map::iterator end() { return channels_.end(); }
  Map::const_iterator begin() const { return channels_.begin(); }
  Map::const_iterator end() const { return channels_.end(); }

 private:
  Map channels_;
  std::array<FileChannel*, maxNumber + 1> byNumber_{};
  std::list<FileChannel> released_;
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
  void readBytesAt(int number, std::int32_t position, char* destination, int count,
                   CallSite where = CallSite::current());
  bool endOfFile(int number, CallSite where = CallSite::current());

  // For the messages that say where in a text file a failure lies: the file
  // offset of the next byte a text input channel delivers, and the line
  // (from 1) that an offset lies on, as an editor counts lines (CR LF, LF,
  // CR and LF CR each end one). 0 when the channel cannot tell; never fails.
  std::int64_t readOffset(int number) const;
  long lineAt(int number, std::int64_t offset);

  // For the field reader and the line writer.
  // The open channel with this number, or null (also for numbers outside 1 to 255).
  FileChannel* find(int number) { return channels_.find(number); }
  // The byte reader of a text input channel: the next byte, or -1 at the end
  // of the file (no further byte, or a byte 26, which stays unread).
  // Here to be inlined: every byte of DOWNLOAD.TXT and of each reading of
  // the additional list passes through it.
  int nextByte(FileChannel& channel, CallSite where = CallSite::current()) {
    if (!channel.dataAvailable) return -1;
    if (channel.next == channel.fill && !refillChannel(channel, where)) {
      channel.dataAvailable = false;
      return -1;
    }
    const auto byte = static_cast<std::uint8_t>(channel.buffer[channel.next++]);
    channel.backedUp = false;
    if (byte == endOfTextByte) {
      --channel.next;  // stays unread: nothing after it is ever read
      channel.dataAvailable = false;
      return -1;
    }
    return byte;
  }
  // The bytes waiting in the block from the read position on, up to the
  // first one that the text readers look at themselves (0, 10, 13 or 26),
  // taken as nextByte would take them one by one; empty when the block is
  // used up or starts with such a byte.
  std::string_view takeOrdinaryRun(FileChannel& channel);
  // Undoes the last nextByte that delivered a byte.
  void putBackByte(FileChannel& channel) {
    if (channel.next == 0) return;
    --channel.next;
    channel.backedUp = true;
  }
  // Appends one byte to an output channel's block, writing out a full block first.
  void writeByte(FileChannel& channel, std::uint8_t byte, CallSite where = CallSite::current());

  bool anyOpen() const { return !channels_.empty(); }

  // Keeps other runs (and index builds) out of the current directory, where
  // the run's files are, until the channels are taken down: two runs there
  // would interleave their blocks in one DOWNLOAD.NEW. A directory that
  // another process holds ends the run before any file is touched
  // (RunEnd busy, naming the directory and the process). Where no lock can
  // be taken at all, the run goes on as it would without one.
  void lockCurrentDirectory();

 private:
  void openNamed(std::string_view name, int number, ChannelMode mode, CallSite where);
  FileSystem& files_;
  CharacterDevices* devices_;
  int lockHandle_ = -1;
  // One system read of up to a block (one byte from a device); false when
  // it delivers nothing.
  bool refillChannel(FileChannel& channel, CallSite where);
  void writeOutChannel(FileChannel& channel, CallSite where);
  void closeOne(FileChannel& channel, CallSite where);
  [[noreturn]] void releaseAndFail(FileChannel& channel, int number, int error, CallSite where);
  void remember(const FileIdentity& identity);
  bool isInput(const FileIdentity& identity) const;
  bool openForOutput(const FileIdentity& identity) const;

  // Whole records.
  FileChannel* tracked(std::uint32_t serial);
  bool recordEndHeld(std::size_t boundary);
  void forgetHeldRecordEnds();
  void closeAtWholeRecords(CallSite where);

  ChannelTable channels_;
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
