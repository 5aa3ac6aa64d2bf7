// The numbered channels: names looked up, opening in each mode
// with its failures, the output blocks and the pending cut, the binary reads,
// the byte reader of text input, closing. Faults that root cannot provoke on
// a real disk go through the fake file system; the lookup of names without
// regard to case is also checked on a real temporary directory.
#include "services/file_channels.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/failure_of.h"
#include "support/fake_file_system.h"

namespace vastor {
namespace {

using testing::FakeFileSystem;
using testing::failureOf;

class FakeDevices final : public CharacterDevices {
 public:
  int readDeviceByte() override {
    if (input.empty()) return -1;
    const int byte = input.front();
    input.pop_front();
    return byte;
  }
  void writeDeviceByte(std::uint8_t byte) override { written.push_back(static_cast<char>(byte)); }

  std::deque<int> input;
  std::string written;
};

// The byte reader of an open text input channel.
ChannelReader& readerOf(FileChannels& channels, int number) {
  ChannelReader* reader = channels.textReader(number);
  if (reader == nullptr) throw std::logic_error("no text input channel");
  return *reader;
}

// The bytes of an input channel up to its end.
std::string readThrough(FileChannels& channels, int number) {
  std::string text;
  for (int byte; (byte = readerOf(channels, number).nextByte()) >= 0;) {
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

bool isOpen(const FileChannels& channels, int number) {
  return channels.modeOf(number).has_value();
}

bool noneOpen(const FileChannels& channels) {
  for (int number = 1; number <= 255; ++number)
    if (isOpen(channels, number)) return false;
  return true;
}

std::string numbered(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

// --- Channels on the fake file system ---------------------------------------------

class ChannelsTest : public ::testing::Test {
 protected:
  ChannelsTest() { files.setCurrentDirectory("/BOARD"); }

  ChannelReader& reader(int number) { return readerOf(channels, number); }
  void write(int number, const std::string& bytes) { channels.writeText(number, bytes); }
  // Every byte the byte reader gives until its end (as codes, so that a high
  // byte cannot pass for the end).
  std::vector<int> readAll(int number) {
    std::vector<int> bytes;
    for (int byte = reader(number).nextByte(); byte >= 0; byte = reader(number).nextByte()) {
      bytes.push_back(byte);
    }
    return bytes;
  }
  std::string readText(int number) { return readThrough(channels, number); }

  FakeFileSystem files;
  FakeDevices devices;
  FileChannels channels{files, &devices};
};

TEST_F(ChannelsTest, NamesDifferingInCaseOpenTheSameFile) {
  files.addFile("/BOARD/DOWNLOAD.TXT", "record");
  channels.openChannel("Download.Txt", 1, ChannelMode::input);
  channels.openChannel("DOWNLOAD.TXT", 2, ChannelMode::input);
  EXPECT_EQ(files.callCount("openFile /BOARD/DOWNLOAD.TXT"), 2);
  EXPECT_EQ(readText(1), "record");
  EXPECT_EQ(readText(2), "record");
}

TEST_F(ChannelsTest, LooksNamesUpWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> onDisk;
    std::string name;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {{"/BOARD/download.txt"}, "DOWNLOAD.TXT", "/BOARD/download.txt"},
      {{"/BOARD/Download.Txt", "/BOARD/DOWNLOAD.TXT"}, "download.txt", "/BOARD/DOWNLOAD.TXT"},
      // Several matches, none exact: the first in byte order.
      {{"/BOARD/download.TXT", "/BOARD/dOWNLOAD.txt", "/BOARD/Download.txt"},
       "DOWNLOAD.TXT",
       "/BOARD/Download.txt"},
      {{"/Files/Sub/list.lst"}, "\\FILES\\SUB\\LIST.LST", "/Files/Sub/list.lst"},
      {{"/BOARD/readme"}, "readme.", "/BOARD/readme"},
      {{"/BOARD/abcdefgh.ij"}, "ABCDEFGHIJ", "/BOARD/abcdefgh.ij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    for (const std::string& path : c.onDisk) disk.addFile(path, path);
    FileChannels table(disk);
    table.openChannel(c.name, 1, ChannelMode::input);
    EXPECT_EQ(readThrough(table, 1), c.opened);
  }
}

TEST_F(ChannelsTest, CreatesTheUpperCaseNameOnlyWhenNothingMatches) {
  files.addFile("/BOARD/Download.New", "old");
  channels.openChannel("download.new", 3, ChannelMode::output);
  channels.openChannel("notfound.lst", 4, ChannelMode::output);
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  channels.openChannel("readme.", 5, ChannelMode::output);
  write(3, "new");
  EXPECT_EQ(channels.channelLength(1), 0);
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/Download.New"), "new");
  EXPECT_FALSE(files.exists("/BOARD/DOWNLOAD.NEW"));
  EXPECT_EQ(files.contents("/BOARD/NOTFOUND.LST"), "");
  EXPECT_EQ(files.contents("/BOARD/PATHLIST.IDX"), "");
  EXPECT_TRUE(files.exists("/BOARD/README"));
}

TEST_F(ChannelsTest, BadNamesAndNumbers) {
  files.addFile("/BOARD/LIST1.TXT");
  files.addFile("/BOARD/F");
  struct Case {
    std::string name;
    int number;
    int failure;
  };
  const std::vector<Case> cases = {
      {"", 1, 52},
      {"LIST*.TXT", 1, 64},
      {"LIST?.TXT", 1, 64},
      {"LIST*.TXT", 0, 64},     // the name is looked at before the number
      {"*\\LIST1.TXT", 1, 76},  // a wildcard directory is only one that is not there
      {"LIST:", 1, 64},
      {"d:list1.txt", 1, 68},
      {"d:\\list1.txt", 1, 76},
      {"nodir\\list1.txt", 1, 76},
      {"f\\list1.txt", 1, 76},  // a file where a directory should be
      {"..\\..\\list1.txt", 1, 64},
      {"list1.txt", 0, 52},
      {"list1.txt", 256, 52},
      {"list1.txt", -1, 52},
      {"list1.txt", 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " on " + std::to_string(c.number));
    EXPECT_EQ(failureOf([&] { channels.openChannel(c.name, c.number, ChannelMode::input); }),
              c.failure);
    EXPECT_EQ(files.openHandles(), c.failure == 0 ? 1u : 0u);
    channels.closeChannels();
  }
}

TEST_F(ChannelsTest, CurrentDirectoryTheSystemCannotTell) {
  files.addFile("/BOARD/X.LST");
  files.failCurrentDirectory(ENOENT);
  EXPECT_EQ(failureOf([&] { channels.openChannel("x.lst", 1, ChannelMode::input); }), 68);
  channels.openChannel("\\board\\x.lst", 1, ChannelMode::input);
  EXPECT_TRUE(isOpen(channels, 1));
}

TEST_F(ChannelsTest, DeviceWords) {
  struct Case {
    std::string name;
    ChannelMode mode;
    int failure;
    ChannelDevice device;
  };
  const std::vector<Case> cases = {
      {"SCRN:", ChannelMode::output, 0, ChannelDevice::screen},
      {"scrn:", ChannelMode::output, 0, ChannelDevice::screen},
      {"SCRN:X", ChannelMode::output, 0, ChannelDevice::screen},
      {"Cons:", ChannelMode::output, 0, ChannelDevice::console},
      {"CONS:", ChannelMode::input, 0, ChannelDevice::console},
      {"kybd:list.txt", ChannelMode::input, 0, ChannelDevice::keyboard},
      {"SCRN:", ChannelMode::input, 54, ChannelDevice::none},
      {"KYBD:", ChannelMode::output, 54, ChannelDevice::none},
      {"SCRN:", ChannelMode::binary, 54, ChannelDevice::none},
      {"CONS:", ChannelMode::binary, 54, ChannelDevice::none},
      {"COM1:", ChannelMode::input, 68, ChannelDevice::none},
      {"com2:", ChannelMode::output, 68, ChannelDevice::none},
      {"LPT1:", ChannelMode::output, 68, ChannelDevice::none},
      {"LPT3:", ChannelMode::binary, 68, ChannelDevice::none},
      {"PIPE:", ChannelMode::input, 68, ChannelDevice::none},
      {"SCRN", ChannelMode::output, 0, ChannelDevice::none},  // a file named SCRN
      {"SCR:", ChannelMode::output, 64, ChannelDevice::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { channels.openChannel(c.name, 5, c.mode); }), c.failure);
    if (c.failure == 0 && c.mode == ChannelMode::input) {
      EXPECT_EQ(reader(5).readsDevice(), c.device != ChannelDevice::none);
    } else if (c.failure == 0) {
      devices.written.clear();
      write(5, "z");
      EXPECT_EQ(devices.written, c.device != ChannelDevice::none ? "z" : "");
    }
    channels.closeChannels();
  }
  EXPECT_TRUE(files.exists("/BOARD/SCRN"));
  // Only the file SCRN reached the disk.
  int opensOfScrn = 0;
  for (const std::string& call : files.calls()) {
    if (call.rfind("openFile /BOARD/SCRN ", 0) == 0 || call == "openOutputFile /BOARD/SCRN") {
      ++opensOfScrn;
    }
  }
  EXPECT_EQ(opensOfScrn, files.callCount("openFile") + files.callCount("openOutputFile"));
  EXPECT_GT(opensOfScrn, 0);

  FileChannels withoutDevices(files);
  EXPECT_EQ(failureOf([&] { withoutDevices.openChannel("KYBD:", 5, ChannelMode::input); }), 68);
}

TEST_F(ChannelsTest, DeviceChannelsReadAndWriteThroughTheConsole) {
  devices.input = {'A', 13, 'B', 26, 'C'};
  channels.openChannel("KYBD:", 5, ChannelMode::input);
  EXPECT_EQ(reader(5).nextByte(), 'A');
  EXPECT_EQ(reader(5).nextByte(), 13);
  reader(5).putBackByte();
  EXPECT_EQ(reader(5).nextByte(), 13);
  EXPECT_EQ(reader(5).nextByte(), 'B');
  EXPECT_EQ(reader(5).nextByte(), -1);  // byte 26 ends it here too
  EXPECT_EQ(reader(5).nextByte(), -1);
  EXPECT_EQ(devices.input.size(), 1u);

  channels.openChannel("SCRN:", 6, ChannelMode::output);
  write(6, "hi\r\n");
  EXPECT_EQ(devices.written, "hi\r\n");  // at once, not at the close
  EXPECT_EQ(channels.channelLength(6), 0);
  channels.closeChannels();
  EXPECT_TRUE(files.calls().empty());  // devices never reach the file system
  EXPECT_EQ(files.openHandles(), 0u);
}

TEST_F(ChannelsTest, NumberAlreadyOpen) {
  files.addFile("/BOARD/LIST.TXT", "x");
  channels.openChannel("list.txt", 5, ChannelMode::input);
  EXPECT_EQ(failureOf([&] { channels.openChannel("list.txt", 5, ChannelMode::input); }), 55);
  EXPECT_EQ(failureOf([&] { channels.openChannel("SCRN:", 5, ChannelMode::output); }), 55);
  channels.closeChannels({5});
  channels.closeChannels({5, 7, 300});  // not open: passed over
  channels.openChannel("list.txt", 5, ChannelMode::input);
  EXPECT_EQ(readText(5), "x");
}

TEST_F(ChannelsTest, OutputFileAlreadyOpenOnAnotherChannel) {
  files.addFile("/BOARD/DOWNLOAD.TXT", "the download list");
  files.addLink("/BOARD/DOWNLOAD.NEW", "/BOARD/DOWNLOAD.TXT");
  files.addLink("/OTHER/LIST.TXT", "/BOARD/DOWNLOAD.TXT");
  channels.openChannel("download.txt", 2, ChannelMode::input);
  struct Case {
    std::string name;
    ChannelMode mode;
    int failure;
  };
  const std::vector<Case> cases = {
      {"DOWNLOAD.TXT", ChannelMode::output, 55},  // same name
      {"..\\board\\download.txt", ChannelMode::output, 55},
      {"download.new", ChannelMode::output, 55},  // another name of the same file
      {"\\other\\list.txt", ChannelMode::output, 55},
      {"download.txt", ChannelMode::input, 0},   // reading twice is fine
      {"download.new", ChannelMode::binary, 0},  // so is a binary open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { channels.openChannel(c.name, 3, c.mode); }), c.failure);
    EXPECT_EQ(files.openHandles(), c.failure == 0 ? 2u : 1u);
    channels.closeChannels({3});
  }
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.TXT"), "the download list");
  EXPECT_EQ(files.callCount("truncateFile"), 0);
}

// An output is written only when it is the run's own ordinary file: a board
// directory may be writable by others while root trims it. Each planted
// file is refused with nothing written, nothing cut and no handle left.
TEST_F(ChannelsTest, OutputOnlyOnTheRunsOwnOrdinaryFile) {
  const std::string out = "/BOARD/DOWNLOAD.NEW";
  const std::string secret = "/ROOT/SECRET";
  constexpr std::uint32_t nobody = 65534;
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&)> plant;
    int failure;
  };
  const auto ownedBy = [&](std::uint32_t fileOwner, std::uint32_t boardOwner,
                           std::uint32_t runUser) {
    return [=](FakeFileSystem& disk) {
      disk.addFile(out, "old");
      disk.setOwner(out, fileOwner);
      disk.setOwner("/BOARD", boardOwner);
      disk.setRunUser(runUser);
    };
  };
  const std::vector<Case> cases = {
      {"missing: made fresh", [](FakeFileSystem&) {}, 0},
      {"the run user's own", ownedBy(0, 0, 0), 0},
      {"the board owner's, run by root", ownedBy(nobody, nobody, 0), 0},
      {"the run user's in root's board", ownedBy(1000, 0, 1000), 0},
      {"another user's", ownedBy(nobody, 0, 0), 75},
      {"another user's in a third user's board", ownedBy(nobody, 1000, 0), 75},
      {"symbolic link", [&](FakeFileSystem& disk) { disk.addSymlink(out, secret); }, 75},
      {"dangling symbolic link",
       [&](FakeFileSystem& disk) { disk.addSymlink(out, "/ROOT/MADE"); }, 75},
      {"hard link", [&](FakeFileSystem& disk) { disk.addLink(out, secret); }, 75},
      {"device", [&](FakeFileSystem& disk) { disk.addDevice(out, "earlier"); }, 75},
      {"FIFO nobody reads",
       [&](FakeFileSystem& disk) { disk.failOpen(out, FileAccess::write, ENXIO); }, 75},
      {"directory", [&](FakeFileSystem& disk) { disk.addDirectory(out); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    disk.addFile(secret, "root's own");
    c.plant(disk);
    FileChannels table(disk);
    EXPECT_EQ(failureOf([&] { table.openChannel("download.new", 3, ChannelMode::output); }),
              c.failure);
    if (c.failure == 0) {
      table.writeText(3, "n");
      table.closeChannels();
      EXPECT_EQ(disk.contents(out), "n");
    } else {
      EXPECT_EQ(table.modeOf(3), std::nullopt);
      EXPECT_EQ(disk.callCount("writeFile") + disk.callCount("truncateFile"), 0);
    }
    EXPECT_EQ(disk.contents(secret), "root's own");
    EXPECT_FALSE(disk.exists("/ROOT/MADE"));
    EXPECT_EQ(disk.openHandles(), 0u);
  }
}

// Looking a name up twice lets a racer put a link between the two looks:
// the output is opened by one call, and that handle is the one written.
TEST_F(ChannelsTest, OutputIsOpenedByOneCallThatKeepsItsHandle) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing" : "missing");
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    if (existing) disk.addFile("/BOARD/NOTFOUND.LST", "old");
    FileChannels table(disk);
    table.openChannel("notfound.lst", 4, ChannelMode::output);
    table.writeText(4, "x");
    table.closeChannels();
    std::vector<std::string> onTheFile;
    for (const std::string& call : disk.calls()) {
      if (call.find("/BOARD/NOTFOUND.LST") != std::string::npos &&
          call.rfind("kindOf", 0) != 0) {
        onTheFile.push_back(call);
      }
    }
    EXPECT_EQ(onTheFile, (std::vector<std::string>{
                             "openOutputFile /BOARD/NOTFOUND.LST",
                             "identify /BOARD/NOTFOUND.LST",
                             "truncateFile /BOARD/NOTFOUND.LST 0",
                             "writeFile /BOARD/NOTFOUND.LST 1",
                             "closeFile /BOARD/NOTFOUND.LST",
                         }));
    EXPECT_EQ(disk.contents("/BOARD/NOTFOUND.LST"), "x");
  }
}

// The list is read only now and then; an output must never be opened on it,
// nor on any file the run reads, whether it is open at that moment or not.
TEST_F(ChannelsTest, NoOutputIsEverOneOfTheInputs) {
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&, FileChannels&)> before;
    int failure;
  };
  const std::string list = "GAME.ZIP\r\n";
  const std::vector<Case> cases = {
      {"the list, noted by a link to it",
       [&](FakeFileSystem& disk, FileChannels& table) {
         disk.addFile("/BOARD/NOTFOUND.LST", list);
         disk.addSymlink("/BOARD/EXTRA.LST", "/BOARD/NOTFOUND.LST");
         table.noteInput("extra.lst");
       },
       55},
      {"the list, noted by the output's own name",
       [&](FakeFileSystem& disk, FileChannels& table) {
         disk.addFile("/BOARD/NOTFOUND.LST", list);
         table.noteInput("Notfound.Lst");
       },
       55},
      {"the list, read and closed before",
       [&](FakeFileSystem& disk, FileChannels& table) {
         disk.addFile("/BOARD/NOTFOUND.LST", list);
         disk.addSymlink("/LISTS/EXTRA.LST", "/BOARD/NOTFOUND.LST");
         table.openChannel("\\lists\\extra.lst", 5, ChannelMode::input);
         table.closeChannels({5});
       },
       55},
      {"another file noted",
       [&](FakeFileSystem& disk, FileChannels& table) {
         disk.addFile("/BOARD/NOTFOUND.LST", list);
         disk.addFile("/BOARD/EXTRA.LST", list);
         table.noteInput("extra.lst");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    FileChannels table(disk);
    c.before(disk, table);
    EXPECT_EQ(failureOf([&] { table.openChannel("notfound.lst", 4, ChannelMode::output); }),
              c.failure);
    table.closeChannels();
    EXPECT_EQ(disk.contents("/BOARD/NOTFOUND.LST"), c.failure == 0 ? "" : list);
  }
}

// A list that becomes one of the outputs only after they were opened (a link
// that reached nothing until then) is not read: the same file twice.
TEST_F(ChannelsTest, InputOnAFileOpenForOutputIsRefused) {
  files.addSymlink("/BOARD/EXTRA.LST", "/BOARD/NOTFOUND.LST");
  channels.noteInput("extra.lst");
  channels.openChannel("notfound.lst", 4, ChannelMode::output);
  EXPECT_EQ(failureOf([&] { channels.openChannel("extra.lst", 5, ChannelMode::input); }), 55);
  EXPECT_EQ(failureOf([&] { channels.openChannel("extra.lst", 5, ChannelMode::binary); }), 55);
  EXPECT_EQ(channels.modeOf(5), std::nullopt);
  EXPECT_EQ(files.openHandles(), 1u);
}

TEST_F(ChannelsTest, NotingAnInputNeverFails) {
  files.addFile("/BOARD/NOTFOUND.LST");
  for (const char* name : {"", "LIST*.TXT", "SCRN:", "COM1:", "d:x.lst", "..\\..\\x",
                           "missing.lst", "nodir\\x.lst", "LIST:"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { channels.noteInput(name); }), 0);
  }
  // Channels that never learnt the current directory, where the system
  // cannot tell it, note nothing.
  FileChannels unknown(files);
  files.failCurrentDirectory(ENOENT);
  EXPECT_EQ(failureOf([&] { unknown.noteInput("notfound.lst"); }), 0);
  EXPECT_EQ(files.openHandles(), 0u);
  unknown.openChannel("\\board\\notfound.lst", 4, ChannelMode::output);
}

// The additional list is opened for every record it checks: by its exact
// name that is the open alone, with the current directory asked once for
// the run; a name that differs in case is still found in its directory.
TEST_F(ChannelsTest, AnInputOpenedByItsExactNameCostsNoLookup) {
  files.addFile("/BOARD/EXTRA.LST", "x");
  files.addFile("/BOARD/Other.Lst", "y");
  files.clearCalls();
  for (int check = 0; check < 3; ++check) {
    channels.openChannel("extra.lst", 5, ChannelMode::input);
    channels.closeChannels({5});
  }
  std::vector<std::string> expected = {"currentDirectory"};
  for (int check = 0; check < 3; ++check) {
    expected.insert(expected.end(), {"openFile /BOARD/EXTRA.LST read", "identify /BOARD/EXTRA.LST",
                                     "closeFile /BOARD/EXTRA.LST"});
  }
  EXPECT_EQ(files.calls(), expected);
  files.clearCalls();
  channels.openChannel("other.lst", 5, ChannelMode::input);
  EXPECT_EQ(readText(5), "y");
  EXPECT_EQ(files.calls(), (std::vector<std::string>{
                               "openFile /BOARD/OTHER.LST read", "listDirectory /BOARD",
                               "openFile /BOARD/Other.Lst read", "identify /BOARD/Other.Lst",
                               "readFile /BOARD/Other.Lst 512", "readFile /BOARD/Other.Lst 512"}));
  channels.closeChannels({5});
  EXPECT_EQ(failureOf([&] { channels.openChannel("gone.lst", 5, ChannelMode::input); }), 53);
  EXPECT_EQ(files.openHandles(), 0u);
}

TEST_F(ChannelsTest, OpenFailuresFollowTheCause) {
  const std::string file = "/BOARD/FILE.DAT";
  struct Case {
    const char* what;
    ChannelMode mode;
    std::function<void(FakeFileSystem&)> setUp;
    int failure;
  };
  const auto existing = [&](FakeFileSystem& disk) { disk.addFile(file, "data"); };
  const auto refused = [&](FileAccess access, int error) {
    return [=](FakeFileSystem& disk) {
      disk.addFile(file, "data");
      disk.failOpen(file, access, error);
    };
  };
  const auto createFails = [&](int error) {
    return [=](FakeFileSystem& disk) { disk.failCreate(file, error); };
  };
  const auto allRefused = [&](int error) {
    return [=](FakeFileSystem& disk) {
      disk.addFile(file, "data");
      for (FileAccess access : {FileAccess::readWrite, FileAccess::write, FileAccess::read}) {
        disk.failOpen(file, access, error);
      }
    };
  };
  const std::vector<Case> cases = {
      {"input, missing", ChannelMode::input, [](FakeFileSystem&) {}, 53},
      {"input, refused", ChannelMode::input, refused(FileAccess::read, EACCES), 75},
      {"input, not permitted", ChannelMode::input, refused(FileAccess::read, EPERM), 75},
      {"input, busy", ChannelMode::input, refused(FileAccess::read, EBUSY), 70},
      {"input, locked", ChannelMode::input, refused(FileAccess::read, EAGAIN), 70},
      {"input, no handle", ChannelMode::input, refused(FileAccess::read, EMFILE), 53},
      {"input, device error", ChannelMode::input, refused(FileAccess::read, EIO), 57},
      {"input, other", ChannelMode::input, refused(FileAccess::read, ELOOP), 53},
      {"output, refused", ChannelMode::output, refused(FileAccess::write, EACCES), 75},
      {"output, read-only disk", ChannelMode::output, refused(FileAccess::write, EROFS), 70},
      {"output, busy", ChannelMode::output, refused(FileAccess::write, ETXTBSY), 70},
      {"output, no handle", ChannelMode::output, refused(FileAccess::write, ENFILE), 67},
      {"output, device error", ChannelMode::output, refused(FileAccess::write, EIO), 57},
      {"output, create: full", ChannelMode::output, createFails(ENOSPC), 67},
      {"output, create: quota", ChannelMode::output, createFails(EDQUOT), 67},
      {"output, create: refused", ChannelMode::output, createFails(EACCES), 75},
      {"output, create: read-only disk", ChannelMode::output, createFails(EROFS), 70},
      {"output, create: no handle", ChannelMode::output, createFails(EMFILE), 67},
      {"binary, create: full", ChannelMode::binary, createFails(ENOSPC), 67},
      {"binary, create: refused", ChannelMode::binary, createFails(EPERM), 75},
      {"binary, create: no handle", ChannelMode::binary, createFails(EMFILE), 75},
      {"binary, create: read-only disk", ChannelMode::binary, createFails(EROFS), 70},
      {"binary, refused at every level", ChannelMode::binary, allRefused(EACCES), 75},
      {"binary, busy at every level", ChannelMode::binary, allRefused(EBUSY), 70},
      {"binary, no handle", ChannelMode::binary, refused(FileAccess::readWrite, EMFILE), 75},
      {"binary, device error", ChannelMode::binary, refused(FileAccess::readWrite, EIO), 57},
      {"binary, exists", ChannelMode::binary, existing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    c.setUp(disk);
    FileChannels table(disk);
    EXPECT_EQ(failureOf([&] { table.openChannel("file.dat", 1, c.mode); }), c.failure);
    EXPECT_EQ(isOpen(table, 1), c.failure == 0);
    EXPECT_EQ(disk.openHandles(), c.failure == 0 ? 1u : 0u);
  }
}

TEST_F(ChannelsTest, ReadOnlyIndexOpensForReading) {
  files.addFile("/BOARD/PATHLIST.IDX", std::string("\x05\x00rest", 6));
  files.failOpen("/BOARD/PATHLIST.IDX", FileAccess::readWrite, EROFS);
  files.refuseAccess("/BOARD/PATHLIST.IDX", FileAccess::write);
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  const std::vector<std::string> opens = {
      "openFile /BOARD/PATHLIST.IDX readWrite",
      "openFile /BOARD/PATHLIST.IDX write",
      "openFile /BOARD/PATHLIST.IDX read",
  };
  std::vector<std::string> seen;
  for (const std::string& call : files.calls()) {
    if (call.rfind("openFile", 0) == 0) seen.push_back(call);
  }
  EXPECT_EQ(seen, opens);
  char count[2] = {};
  channels.readBytes(1, count, 2);
  EXPECT_EQ(count[0], 5);
  EXPECT_EQ(channels.channelLength(1), 6);
  EXPECT_EQ(files.callCount("createFile"), 0);
}

// --- Output -----------------------------------------------------------------------

TEST_F(ChannelsTest, OldContentStaysUntilTheFirstWriteOut) {
  files.addFile("/BOARD/DOWNLOAD.NEW", std::string(10000, 'o'));
  channels.openChannel("download.new", 3, ChannelMode::output);
  write(3, std::string(30, 'n'));
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), std::string(10000, 'o'));
  channels.closeChannels({3});
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), std::string(30, 'n'));

  channels.openChannel("download.new", 3, ChannelMode::output);
  channels.closeChannels({3});
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), "");

  files.addFile("/BOARD/DOWNLOAD.NEW", std::string(10000, 'o'));
  channels.openChannel("download.new", 3, ChannelMode::output);
  const std::string block = numbered(512);
  write(3, block);  // a full block is held, not yet written
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), std::string(10000, 'o'));
  write(3, "x");  // the next byte sends it
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), block);
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), block + "x");
}

TEST_F(ChannelsTest, OutputGoesOutInBlocksOf512) {
  channels.openChannel("out.txt", 3, ChannelMode::output);
  const std::string bytes = numbered(1300);
  write(3, bytes);
  channels.closeChannels();
  std::vector<std::string> writes;
  for (const std::string& call : files.calls()) {
    if (call.rfind("writeFile", 0) == 0) writes.push_back(call);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"writeFile /BOARD/OUT.TXT 512",
                                              "writeFile /BOARD/OUT.TXT 512",
                                              "writeFile /BOARD/OUT.TXT 276"}));
  EXPECT_EQ(files.contents("/BOARD/OUT.TXT"), bytes);
}

TEST_F(ChannelsTest, ShortWritesAreContinued) {
  files.limitEachWrite(100);
  channels.openChannel("out.txt", 3, ChannelMode::output);
  const std::string bytes = numbered(700);
  write(3, bytes);
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/OUT.TXT"), bytes);
  EXPECT_EQ(files.callCount("writeFile"), 8);  // 512 in six calls, the last 188 in two
}

TEST_F(ChannelsTest, FullDiskReleasesTheChannelAndKeepsWhatWasWritten) {
  files.fillUpAfter(1000);
  channels.openChannel("download.new", 3, ChannelMode::output);
  channels.openChannel("notfound.lst", 4, ChannelMode::output);
  const std::string bytes = numbered(1600);
  EXPECT_EQ(failureOf([&] { write(3, bytes); }), 61);
  EXPECT_EQ(channels.modeOf(3), std::nullopt);
  EXPECT_EQ(files.openHandles(), 1u);
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), bytes.substr(0, 1000));
  // The ending closes what is left; the released channel is not written again.
  write(4, "x");
  EXPECT_EQ(failureOf([&] { channels.closeChannels(); }), 61);
  EXPECT_TRUE(noneOpen(channels));
  EXPECT_EQ(files.openHandles(), 0u);
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), bytes.substr(0, 1000));
}

TEST_F(ChannelsTest, WriteOutFailures) {
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&)> setUp;
    int failure;
  };
  const std::string path = "/BOARD/OUT.TXT";
  const auto writesFail = [&](int error) {
    return [=](FakeFileSystem& disk) { disk.failWrites(path, error); };
  };
  const std::vector<Case> cases = {
      {"disk full", writesFail(ENOSPC), 61},
      {"quota", writesFail(EDQUOT), 61},
      {"file too large", writesFail(EFBIG), 61},
      {"device error", writesFail(EIO), 57},
      {"refused", writesFail(EACCES), 75},
      {"read-only disk", writesFail(EROFS), 70},
      {"locked", writesFail(EAGAIN), 70},
      {"no progress", [](FakeFileSystem& disk) { disk.limitEachWrite(0); }, 61},
      {"cut refused", [&](FakeFileSystem& disk) { disk.failTruncate(path, EPERM); }, 75},
      {"cut: device error", [&](FakeFileSystem& disk) { disk.failTruncate(path, EIO); }, 57},
      {"close: device error", [&](FakeFileSystem& disk) { disk.failClose(path, EIO); }, 57},
      {"close: disk full", [&](FakeFileSystem& disk) { disk.failClose(path, ENOSPC); }, 61},
      {"close: refused", [&](FakeFileSystem& disk) { disk.failClose(path, EACCES); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.setCurrentDirectory("/BOARD");
    disk.addFile(path, "old");
    FileChannels table(disk);
    table.openChannel("out.txt", 3, ChannelMode::output);
    c.setUp(disk);
    table.writeText(3, "x");
    EXPECT_EQ(failureOf([&] { table.closeChannels(); }), c.failure);
    EXPECT_TRUE(noneOpen(table));
    EXPECT_EQ(disk.openHandles(), 0u);
  }
}

TEST_F(ChannelsTest, WritingOnlyToOutputChannels) {
  files.addFile("/BOARD/IN.TXT", "x");
  channels.openChannel("in.txt", 2, ChannelMode::input);
  channels.openChannel("in.txt", 1, ChannelMode::binary);
  EXPECT_EQ(failureOf([&] { write(2, "a"); }), 54);
  EXPECT_EQ(failureOf([&] { write(1, "a"); }), 54);
  EXPECT_EQ(files.contents("/BOARD/IN.TXT"), "x");
}

TEST_F(ChannelsTest, ChannelLength) {
  files.addFile("/BOARD/PATHLIST.IDX", numbered(130));
  files.addFile("/BOARD/DOWNLOAD.NEW", numbered(10000));
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  EXPECT_EQ(channels.channelLength(1), 130);
  EXPECT_EQ(failureOf([&] { channels.channelLength(2); }), 52);

  channels.openChannel("download.new", 3, ChannelMode::output);
  write(3, "0123456789");
  EXPECT_EQ(channels.channelLength(3), 10);  // pending output is written out first
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), "0123456789");
  write(3, "ab");
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), "0123456789ab");
}

// --- Whole records ------------------------------------------------------------------

// A run in small: record i writes one line, to DOWNLOAD.NEW (channel 3) or,
// every third record, to NOTFOUND.LST (channel 4); the lengths vary, so
// that block ends and a full disk fall anywhere in a line.
struct RecordLines {
  explicit RecordLines(int count, int everyNthNotFound = 3) {
    for (int i = 0; i < count; ++i) {
      const int number = i % everyNthNotFound == 1 ? 4 : 3;
      lines.emplace_back(number, "R" + std::to_string(i) + std::string(i % 11, '.') + "\r\n");
    }
  }
  // What a file holds when it holds the records 1 to k.
  std::string first(int number, std::size_t k) const {
    std::string text;
    for (std::size_t i = 0; i < k; ++i) {
      if (lines[i].first == number) text += lines[i].second;
    }
    return text;
  }
  std::size_t bytes() const {
    std::size_t total = 0;
    for (const auto& line : lines) total += line.second.size();
    return total;
  }
  std::vector<std::pair<int, std::string>> lines;
};

void writeLine(FileChannels& table, const std::pair<int, std::string>& line) {
  table.writeText(line.first, line.second);
}

// The records in turn until a failure ends the run, then the close of
// everything as the ending makes it: each failure reported and closing
// started over. Gives the failures in order.
std::vector<int> runThenEnd(FileChannels& table, const RecordLines& records) {
  std::vector<int> failures;
  const int first = failureOf([&] {
    for (const auto& line : records.lines) {
      writeLine(table, line);
      table.markRecordEnd();
    }
  });
  if (first != 0) failures.push_back(first);
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int failure = failureOf([&] { table.closeChannels(); });
    if (failure == 0) break;
    failures.push_back(failure);
  }
  return failures;
}

// How many records the two files hold between them when they are the
// records 1 to k, each line whole; -1 when they are not.
long recordsHeld(const FakeFileSystem& disk, const RecordLines& records) {
  const std::string matched = disk.contents("/BOARD/DOWNLOAD.NEW");
  const std::string missing = disk.contents("/BOARD/NOTFOUND.LST");
  const auto lineCount = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
      ++count;
    }
    return count;
  };
  const std::size_t k = lineCount(matched) + lineCount(missing);
  if (k > records.lines.size() || matched != records.first(3, k) ||
      missing != records.first(4, k)) {
    return -1;
  }
  return static_cast<long>(k);
}

class WholeRecordsTest : public ::testing::Test {
 protected:
  WholeRecordsTest() { disk.setCurrentDirectory("/BOARD"); }

  void open() {
    table.openChannel("download.new", 3, ChannelMode::output);
    table.openChannel("notfound.lst", 4, ChannelMode::output);
    table.keepWholeRecords();
  }
  void writeRecords(const RecordLines& records) {
    for (const auto& line : records.lines) {
      writeLine(table, line);
      table.markRecordEnd();
    }
  }

  FakeFileSystem disk;
  FileChannels table{disk};
};

// The disk fills at every byte in turn (and fails as a full disk, a file
// past its size limit or a device error would): whatever was cut off in
// one file, the two files hold the records 1 to k.
TEST_F(WholeRecordsTest, FullDiskAtAnyByteLeavesRecordsOneToK) {
  const RecordLines records(300);
  const std::size_t total = records.bytes();
  for (const int error : {ENOSPC, EFBIG, EIO}) {
    for (std::size_t room = 0; room <= total + 64; room += 23) {
      SCOPED_TRACE("room " + std::to_string(room) + ", error " + std::to_string(error));
      FakeFileSystem full;
      full.setCurrentDirectory("/BOARD");
      FileChannels channels(full);
      channels.openChannel("download.new", 3, ChannelMode::output);
      channels.openChannel("notfound.lst", 4, ChannelMode::output);
      channels.keepWholeRecords();
      full.fillUpAfter(room, error);
      const std::vector<int> failures = runThenEnd(channels, records);
      const long held = recordsHeld(full, records);
      EXPECT_GE(held, 0);
      EXPECT_EQ(failures.empty(), room >= total);
      if (room >= total) {
        EXPECT_EQ(held, 300);
      }
      EXPECT_EQ(full.openHandles(), 0u);
    }
  }
}

TEST_F(WholeRecordsTest, AnEndInsideARecordLeavesThatRecordOut) {
  const RecordLines records(10);
  open();
  writeRecords(records);
  // Record 11 has written part of a line and record 12's line is whole, but
  // neither record came to its end.
  writeLine(table, {3, "R10.."});
  writeLine(table, {4, "R11\r\n"});
  EXPECT_TRUE(runThenEnd(table, RecordLines(0)).empty());
  EXPECT_EQ(recordsHeld(disk, records), 10);
}

TEST_F(WholeRecordsTest, BlocksWrittenOutBeyondTheLastRecordEndAreCutBack) {
  open();
  table.markRecordEnd();
  writeLine(table, {3, std::string(1500, 'x')});  // two blocks go out, no record ends
  EXPECT_EQ(disk.contents("/BOARD/DOWNLOAD.NEW").size(), 1024u);
  EXPECT_TRUE(runThenEnd(table, RecordLines(0)).empty());
  EXPECT_EQ(disk.contents("/BOARD/DOWNLOAD.NEW"), "");
  EXPECT_EQ(disk.contents("/BOARD/NOTFOUND.LST"), "");
}

// NOTFOUND.LST takes one line at the start and then nothing for thousands
// of records: it is written out now and then all the same, so that a full
// disk late in the run does not cost every record since its one line.
TEST_F(WholeRecordsTest, AFileThatTakesLittleDoesNotHoldTheRecordsBack) {
  const RecordLines records(5000, 100000);  // only record 1 is not found
  open();
  disk.fillUpAfter(records.bytes() - 2000);
  const std::vector<int> failures = runThenEnd(table, records);
  EXPECT_EQ(failures, std::vector<int>{61});
  EXPECT_GT(recordsHeld(disk, records), 4000);
}

TEST_F(WholeRecordsTest, AFailedCutIsReportedAndEverythingClosed) {
  const RecordLines records(3);
  open();
  writeRecords(records);
  writeLine(table, {3, std::string(600, 'x')});
  disk.failTruncate("/BOARD/DOWNLOAD.NEW", EIO);
  EXPECT_EQ(failureOf([&] { table.closeChannels(); }), 57);
  EXPECT_EQ(failureOf([&] { table.closeChannels(); }), 0);
  EXPECT_TRUE(noneOpen(table));
  EXPECT_EQ(disk.openHandles(), 0u);
}

// --- Binary reads -------------------------------------------------------------------

TEST_F(ChannelsTest, ReadsAtOneBasedPositions) {
  const std::string file = numbered(130);
  files.addFile("/BOARD/PATHLIST.IDX", file);
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  struct Case {
    std::int32_t position;
    std::string expected;
    std::int32_t after;  // where the next sequential read starts
  };
  const std::vector<Case> cases = {
      {1, file.substr(0, 8), 8},
      {123, file.substr(122, 8), 130},
      {129, file.substr(128, 2) + std::string(6, '\0'), 130},
      {131, std::string(8, '\0'), 130},
      {5000, std::string(8, '\0'), 4999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    char destination[8];
    std::fill(std::begin(destination), std::end(destination), '\xFF');
    channels.readBytesAt(1, c.position, destination, 8);
    EXPECT_EQ(std::string(destination, 8), c.expected);
    EXPECT_EQ(files.calls().back(),
              "readFileAt /BOARD/PATHLIST.IDX 8 @" + std::to_string(c.position - 1));
    channels.readBytes(1, destination, 1);
    EXPECT_EQ(files.calls().back(), "readFileAt /BOARD/PATHLIST.IDX 1 @" + std::to_string(c.after));
  }
  char destination[8];
  EXPECT_EQ(failureOf([&] { channels.readBytesAt(1, 0, destination, 8); }), 63);
  EXPECT_EQ(failureOf([&] { channels.readBytesAt(1, -13, destination, 8); }), 63);
}

TEST_F(ChannelsTest, SequentialReadsFollowTheDeliveredBytes) {
  const std::string file = numbered(60);
  files.addFile("/BOARD/PATHLIST.IDX", file);
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  char two[2];
  channels.readBytes(1, two, 2);
  EXPECT_EQ(std::string(two, 2), file.substr(0, 2));
  std::string rest;
  for (int i = 0; i < 26; ++i) {
    channels.readBytes(1, two, 2);
    rest.append(two, 2);
  }
  EXPECT_EQ(rest, file.substr(2, 52));
  char eight[8];
  channels.readBytes(1, eight, 8);
  EXPECT_EQ(files.calls().back(), "readFileAt /BOARD/PATHLIST.IDX 8 @54");
  EXPECT_EQ(std::string(eight, 8), file.substr(54) + std::string(2, '\0'));
  channels.readBytes(1, two, 2);  // from the end of what was delivered
  EXPECT_EQ(files.calls().back(), "readFileAt /BOARD/PATHLIST.IDX 2 @60");
  channels.readBytesAt(1, 59, two, 2);
  EXPECT_EQ(std::string(two, 2), file.substr(58, 2));
}

TEST_F(ChannelsTest, BinaryReadChecksAndRefusals) {
  files.addFile("/BOARD/PATHLIST.IDX", numbered(20));
  files.addFile("/BOARD/DOWNLOAD.TXT", "x");
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  channels.openChannel("download.txt", 2, ChannelMode::input);
  channels.openChannel("download.new", 3, ChannelMode::output);
  char bytes[2];
  EXPECT_EQ(failureOf([&] { channels.readBytes(9, bytes, 2); }), 52);
  EXPECT_EQ(failureOf([&] { channels.readBytesAt(9, 0, bytes, 2); }), 52);
  EXPECT_EQ(failureOf([&] { channels.readBytes(2, bytes, 2); }), 54);
  EXPECT_EQ(failureOf([&] { channels.readBytesAt(3, 1, bytes, 2); }), 54);
  for (const auto& [error, failure] :
       std::vector<std::pair<int, int>>{
           {EIO, 57}, {EBUSY, 70}, {EACCES, 75}, {EINVAL, 75}, {ENODATA, 62}}) {
    SCOPED_TRACE(error);
    files.failReads("/BOARD/PATHLIST.IDX", error);
    EXPECT_EQ(failureOf([&] { channels.readBytesAt(1, 3, bytes, 2); }), failure);
    EXPECT_NE(channels.modeOf(1), std::nullopt);  // the channel stays open
  }
}

// --- The byte reader --------------------------------------------------------------

TEST_F(ChannelsTest, ByteReaderEndsAtByte26AndStaysEnded) {
  files.addFile("/BOARD/A.TXT", std::string("ab") + '\x1A' + "cd");
  channels.openChannel("a.txt", 2, ChannelMode::input);
  EXPECT_EQ(readText(2), "ab");
  EXPECT_EQ(channels.readOffset(2), 2);  // the 26 stays unread
  EXPECT_EQ(reader(2).nextByte(), -1);
  EXPECT_EQ(files.callCount("readFile"), 1);

  files.addFile("/BOARD/EMPTY.TXT");
  files.addFile("/BOARD/EOF.TXT", "\x1A");
  channels.openChannel("empty.txt", 3, ChannelMode::input);
  channels.openChannel("eof.txt", 4, ChannelMode::input);
  EXPECT_EQ(reader(3).nextByte(), -1);
  EXPECT_EQ(reader(4).nextByte(), -1);
}

TEST_F(ChannelsTest, ByteReaderRefillsBlockByBlock) {
  std::string file = numbered(1100);
  file[0] = '\xFF';  // a high byte is a byte, not the end
  file[700] = '\0';
  files.addFile("/BOARD/A.TXT", file);
  channels.openChannel("a.txt", 2, ChannelMode::input);
  const std::vector<int> bytes = readAll(2);
  ASSERT_EQ(bytes.size(), file.size());
  std::vector<int> expected;
  for (char byte : file) expected.push_back(static_cast<unsigned char>(byte));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes[0], 255);
  std::vector<std::string> reads;
  for (const std::string& call : files.calls()) {
    if (call.rfind("readFile ", 0) == 0) reads.push_back(call);
  }
  EXPECT_EQ(reads, std::vector<std::string>(4, "readFile /BOARD/A.TXT 512"));
  EXPECT_EQ(reader(2).nextByte(), -1);
  EXPECT_EQ(files.callCount("readFile"), 4);  // the end is for good
}

TEST_F(ChannelsTest, PutBackWorksAcrossARefill) {
  const std::string file = numbered(513);
  files.addFile("/BOARD/A.TXT", file);
  channels.openChannel("a.txt", 2, ChannelMode::input);
  for (int i = 0; i < 512; ++i) reader(2).nextByte();
  EXPECT_EQ(reader(2).nextByte(), file[512]);
  reader(2).putBackByte();
  EXPECT_EQ(reader(2).nextByte(), file[512]);
  EXPECT_EQ(reader(2).nextByte(), -1);
}

TEST_F(ChannelsTest, FailedRefill) {
  for (const auto& [error, failure] :
       std::vector<std::pair<int, int>>{{EIO, 57}, {EACCES, 75}, {EBUSY, 70}, {EAGAIN, 70}}) {
    SCOPED_TRACE(error);
    FakeFileSystem disk;
    disk.addFile("/A.TXT", numbered(600));
    FileChannels table(disk);
    table.openChannel("\\a.txt", 2, ChannelMode::input);
    ChannelReader& input = readerOf(table, 2);
    for (int i = 0; i < 512; ++i) input.nextByte();
    disk.failReads("/A.TXT", error);
    EXPECT_EQ(failureOf([&] { input.nextByte(); }), failure);
  }
}

// --- Closing and the end ------------------------------------------------------------

TEST_F(ChannelsTest, ClosingListedOrAllChannels) {
  files.addFile("/BOARD/A.TXT", "a");
  channels.openChannel("a.txt", 1, ChannelMode::input);
  channels.openChannel("a.txt", 2, ChannelMode::binary);
  channels.openChannel("b.txt", 3, ChannelMode::output);
  channels.openChannel("c.txt", 4, ChannelMode::output);
  write(3, "three");
  write(4, "four");
  channels.closeChannels({3, 1});
  EXPECT_EQ(channels.modeOf(1), std::nullopt);
  EXPECT_EQ(channels.modeOf(3), std::nullopt);
  EXPECT_NE(channels.modeOf(2), std::nullopt);
  EXPECT_EQ(files.contents("/BOARD/B.TXT"), "three");
  EXPECT_EQ(files.contents("/BOARD/C.TXT"), "");
  channels.closeChannels();
  EXPECT_TRUE(noneOpen(channels));
  EXPECT_EQ(files.contents("/BOARD/C.TXT"), "four");
  EXPECT_EQ(files.openHandles(), 0u);
  channels.closeChannels();  // closing what is closed is harmless
}

TEST_F(ChannelsTest, FailedCloseLeavesTheRestForTheNextRound) {
  channels.openChannel("download.new", 3, ChannelMode::output);
  channels.openChannel("notfound.lst", 4, ChannelMode::output);
  write(3, "records");
  write(4, "names");
  files.failWrites("/BOARD/DOWNLOAD.NEW", ENOSPC);
  EXPECT_EQ(failureOf([&] { channels.closeChannels(); }), 61);
  EXPECT_EQ(channels.modeOf(3), std::nullopt);
  ASSERT_NE(channels.modeOf(4), std::nullopt);
  channels.closeChannels();
  EXPECT_EQ(files.contents("/BOARD/NOTFOUND.LST"), "names");
  EXPECT_EQ(files.openHandles(), 0u);
}

TEST_F(ChannelsTest, DestructionReleasesHandlesWithoutWriting) {
  files.addFile("/BOARD/DOWNLOAD.NEW", std::string(10000, 'o'));
  {
    FileChannels table(files);
    table.openChannel("download.new", 3, ChannelMode::output);
    table.writeText(3, "n");
  }
  EXPECT_EQ(files.openHandles(), 0u);
  EXPECT_EQ(files.contents("/BOARD/DOWNLOAD.NEW"), std::string(10000, 'o'));
  EXPECT_EQ(files.callCount("writeFile") + files.callCount("truncateFile"), 0);
}

TEST_F(ChannelsTest, FailuresNameTheCallersPlace) {
  const auto lineOf = [](const std::function<void()>& action) -> unsigned {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.where.line();
    }
    return 0;
  };
  unsigned expected = __LINE__ + 1;
  EXPECT_EQ(lineOf([&] { channels.openChannel("x*", 1, ChannelMode::input); }), expected);
  channels.openChannel("out.txt", 3, ChannelMode::output);
  write(3, "x");
  files.failWrites("/BOARD/OUT.TXT", EIO);
  expected = __LINE__ + 1;
  EXPECT_EQ(lineOf([&] { channels.closeChannels(); }), expected);
}

// --- Channels on a real directory ---------------------------------------------------

// Windows' C++ library makes no symbolic link; the system's own call does.
void makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  ASSERT_TRUE(::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
      << "error " << ::GetLastError();
#else
  std::filesystem::create_symlink(target, link);
#endif
}

class DiskChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && directory_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("vastor-channels-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) directory_ = candidate;
    }
    ASSERT_FALSE(directory_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
  SystemFileSystem files_;
};

TEST_F(DiskChannelsTest, FindsLowerAndMixedCaseFilesAndCreatesNoTwin) {
  put("download.txt", "list");
  put("PathList.Idx", "ix");
  put("Download.New", std::string(10000, 'o'));
  std::filesystem::create_directory(directory_ / "Extra");
  put("Extra/more.lst", "more");
  {
    FileChannels channels(files_);
    channels.openChannel("DOWNLOAD.TXT", 2, ChannelMode::input);
    channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
    channels.openChannel("download.new", 3, ChannelMode::output);
    channels.openChannel("NOTFOUND.LST", 4, ChannelMode::output);
    channels.openChannel("extra\\MORE.LST", 5, ChannelMode::input);
    EXPECT_EQ(channels.channelLength(1), 2);
    channels.writeText(3, "new");
    EXPECT_EQ(readThrough(channels, 2), "list");
    channels.closeChannels();
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"Download.New", "Extra", "NOTFOUND.LST",
                                                 "PathList.Idx", "download.txt"}));
  EXPECT_EQ(contents("Download.New"), "new");
  EXPECT_EQ(contents("download.txt"), "list");
}

// A name opened again and again (the list, at every record) is worked out
// once, but the disk is looked at every time: a directory or a file that
// went away, or came back under another case, is met at the next opening.
TEST_F(DiskChannelsTest, ANameOpenedForEveryRecordMeetsTheDiskAsItIsEachTime) {
  std::filesystem::create_directory(directory_ / "Lists");
  put("Lists/extra.lst", "in a directory");
  put("EXTRA.LST", "here");
  FileChannels channels(files_);
  const auto opened = [&](const std::string& name) {
    channels.openChannel(name, 5, ChannelMode::input);
    std::string text = readThrough(channels, 5);
    channels.closeChannels({5});
    return text;
  };
  const auto failure = [&](const std::string& name) {
    return failureOf([&] { channels.openChannel(name, 5, ChannelMode::input); });
  };
  for (int check = 0; check < 2; ++check) {
    SCOPED_TRACE(check);
    EXPECT_EQ(opened("lists\\EXTRA.LST"), "in a directory");
    EXPECT_EQ(opened("lists\\EXTRA.LST"), "in a directory");
    // Gone, then back under another case.
    const std::string before = check == 0 ? "Lists" : "LISTS";
    std::filesystem::rename(directory_ / before, directory_ / "Gone");
    EXPECT_EQ(failure("lists\\EXTRA.LST"), 76);  // path not found
    std::filesystem::rename(directory_ / "Gone", directory_ / (check == 0 ? "LISTS" : "Lists"));

    EXPECT_EQ(opened("extra.lst"), "here");
    std::filesystem::rename(directory_ / "EXTRA.LST", directory_ / "moved");
    EXPECT_EQ(failure("extra.lst"), 53);  // file not found
    std::filesystem::rename(directory_ / "moved", directory_ / "Extra.Lst");
    EXPECT_EQ(opened("extra.lst"), "here");
    std::filesystem::rename(directory_ / "Extra.Lst", directory_ / "EXTRA.LST");
  }
  EXPECT_EQ(failure("extra.ls*"), 64);  // bad file name, every time
  EXPECT_EQ(failure("extra.ls*"), 64);
}

// Positioned reads of a file on disk are served from its map when the map
// holds them whole: they give what the file holds at that moment, move the
// position as any read does, and leave the rest (beyond the end, a grown
// file, a file cut short) to be read and to fail as every read does.
TEST_F(DiskChannelsTest, PositionedReadsOfAMappedFileAreTheFileAsItIsNow) {
  // Pages beyond the first, so that a cut leaves whole pages of the map
  // without a file behind them.
  constexpr std::int32_t size = 3 * 65536;
  std::string file;
  for (std::int32_t i = 0; i < size; ++i) file += static_cast<char>('A' + i % 26);
  put("PATHLIST.IDX", file);
  FileChannels channels(files_);
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  const auto readAt = [&](std::int32_t position, int count) {
    std::string bytes(static_cast<std::size_t>(count), '\xFF');
    channels.readBytesAt(1, position, bytes.data(), count);
    return bytes;
  };
  const auto next = [&](int count) {
    std::string bytes(static_cast<std::size_t>(count), '\xFF');
    channels.readBytes(1, bytes.data(), count);
    return bytes;
  };
  struct Case {
    std::int32_t position;
    std::string expected;
    std::string after;  // the next 2 bytes a sequential read gives
  };
  const std::vector<Case> cases = {
      {1, file.substr(0, 13), file.substr(13, 2)},
      {size - 12, file.substr(size - 13, 13), std::string(2, '\0')},
      {size - 10, file.substr(size - 11, 11) + std::string(2, '\0'), std::string(2, '\0')},
      {size + 100, std::string(13, '\0'), std::string(2, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(readAt(c.position, 13), c.expected);
    EXPECT_EQ(next(2), c.after);
  }
  EXPECT_EQ(readAt(129, 0), std::string());
  EXPECT_EQ(next(2), file.substr(128, 2));  // a read of nothing still moves the position
  EXPECT_EQ(failureOf([&] { readAt(0, 13); }), 63);
  EXPECT_EQ(failureOf([&] { readAt(-13, 13); }), 63);

  // Another program writes: in place, and beyond the end the file had.
  {
    std::fstream out(directory_ / "PATHLIST.IDX", std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(130);
    out << "xyz";
    out.seekp(size);
    out << "MORE";
  }
  EXPECT_EQ(readAt(129, 13), file.substr(128, 2) + "xyz" + file.substr(133, 8));
  EXPECT_EQ(readAt(size - 5, 13), file.substr(size - 6, 6) + "MORE" + std::string(3, '\0'));
#ifndef _WIN32
  // Cut short under the map (Windows lets no program cut a mapped file):
  // what is left reads as before, a read past the new end fails as input
  // past the end of the file, at the call that read.
  std::filesystem::resize_file(directory_ / "PATHLIST.IDX", 20);
  EXPECT_EQ(readAt(8, 13), file.substr(7, 13));
  char bytes[13];
  const int line = __LINE__ + 2;
  try {
    channels.readBytesAt(1, 2 * 65536, bytes, 13);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failureNumber(failure.code), 62);
    EXPECT_EQ(failure.where.line(), static_cast<std::uint_least32_t>(line));
    EXPECT_EQ(failure.file, "pathlist.idx");
  }
  EXPECT_EQ(failureOf([&] { readAt(10, 13); }), 62);
#endif
  // A channel closed reads nothing of its old map; opened again, it reads
  // the file anew.
  channels.closeChannels({1});
  EXPECT_EQ(failureOf([&] { readAt(1, 13); }), 52);
  put("PATHLIST.IDX", "0123456789abcdef");
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  EXPECT_EQ(readAt(2, 13), "123456789abcd");
}

// No output is opened on another name of a file the run reads: a hard link
// is that file (55); a symbolic link is refused before anything behind it
// is looked at (75).
TEST_F(DiskChannelsTest, LinksToAnOpenFileAreNotOpenedForOutput) {
  struct Case {
    const char* what;
    bool symbolic;
    std::string output;
    int number;
    int failure;
  };
  const std::vector<Case> cases = {
      {"hard link", false, "DOWNLOAD.NEW", 3, 55},
      {"symbolic link", true, "NOTFOUND.LST", 4, 75},
  };
  put("DOWNLOAD.TXT", "the download list");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path link = directory_ / c.output;
    if (c.symbolic) {
      makeSymbolicLink(directory_ / "DOWNLOAD.TXT", link);
    } else {
      std::filesystem::create_hard_link(directory_ / "DOWNLOAD.TXT", link);
    }
    // Wine answers success and makes no symbolic link: nothing to refuse.
    if (!std::filesystem::exists(link)) continue;
    FileChannels channels(files_);
    channels.openChannel("download.txt", 2, ChannelMode::input);
    EXPECT_EQ(failureOf([&] { channels.openChannel(c.output, c.number, ChannelMode::output); }),
              c.failure);
    channels.closeChannels();
    EXPECT_EQ(contents("DOWNLOAD.TXT"), "the download list");
  }
}

TEST_F(DiskChannelsTest, DirectoryIsNoFile) {
  std::filesystem::create_directory(directory_ / "DATA");
  FileChannels channels(files_);
  for (ChannelMode mode : {ChannelMode::input, ChannelMode::output, ChannelMode::binary}) {
    EXPECT_EQ(failureOf([&] { channels.openChannel("data", 1, mode); }), 75);
  }
  EXPECT_EQ(failureOf([&] { channels.openChannel("missing\\x.txt", 1, ChannelMode::output); }), 76);
  EXPECT_EQ(failureOf([&] { channels.openChannel("download.txt", 1, ChannelMode::input); }), 53);
}

// ---- the lock of the run's directory ----

// The end a call threw, or nullopt when it threw none.
std::optional<RunEnd> endOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunEnd& end) {
    return end;
  }
  return std::nullopt;
}

TEST(DirectoryLock, HeldOnceUntilTheChannelsAreTakenDown) {
  FakeFileSystem files;
  files.setCurrentDirectory("/BOARD");
  {
    FileChannels channels(files);
    channels.lockCurrentDirectory();
    EXPECT_TRUE(files.isLocked("/BOARD"));
    channels.lockCurrentDirectory();
    EXPECT_EQ(files.callCount("lockDirectory"), 1);
    // Another run in the same directory, even of this process, is refused.
    FileChannels second(files);
    const std::optional<RunEnd> end = endOf([&] { second.lockCurrentDirectory(); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, EndKind::busy);
    EXPECT_EQ(end->message, "/BOARD: directory in use by another process; no file touched");
    // The channels come and go without it.
    files.addFile("/BOARD/A.TXT", "a");
    channels.openChannel("a.txt", 2, ChannelMode::input);
    channels.closeChannels();
    EXPECT_TRUE(files.isLocked("/BOARD"));
  }
  EXPECT_FALSE(files.isLocked("/BOARD"));
  EXPECT_EQ(files.openHandles(), 0u);
}

TEST(DirectoryLock, TheRefusalNamesTheDirectoryAndTheProcess) {
  struct Case {
    std::string directory;
    LockHolder holder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/srv/bbs", {4711, "vastor-index"},
       "/srv/bbs: directory in use by process 4711 (vastor-index); no file touched"},
      {"/srv/bbs", {4711, ""}, "/srv/bbs: directory in use by process 4711; no file touched"},
      {"/srv/bbs", {0, "vastor"}, "/srv/bbs: directory in use by another process; no file touched"},
      // A control byte would act on the terminal the message goes to.
      {"/b\x1b[2J", {12, "v\n"},
       "/b\\x1B[2J: directory in use by process 12 (v\\x0A); no file touched"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.setCurrentDirectory(c.directory);
    files.holdLock(c.directory, c.holder);
    FileChannels channels(files);
    const std::optional<RunEnd> end = endOf([&] { channels.lockCurrentDirectory(); });
    ASSERT_TRUE(end.has_value()) << c.message;
    EXPECT_EQ(end->kind, EndKind::busy);
    EXPECT_EQ(end->message, c.message);
    EXPECT_EQ(files.openHandles(), 0u);
  }
}

TEST(DirectoryLock, NoLockToBeHadLetsTheRunGoOn) {
  // No such lock on the system or the file system, a directory that cannot
  // be opened: the run goes on as it would without the lock.
  for (const int error : {ENOSYS, ENOLCK, EACCES, EINVAL}) {
    FakeFileSystem files;
    files.setCurrentDirectory("/BOARD");
    files.failLock("/BOARD", error);
    FileChannels channels(files);
    EXPECT_FALSE(endOf([&] { channels.lockCurrentDirectory(); }).has_value()) << error;
    EXPECT_FALSE(files.isLocked("/BOARD"));
  }
  FakeFileSystem files;
  files.failCurrentDirectory(EACCES);
  FileChannels channels(files);
  EXPECT_FALSE(endOf([&] { channels.lockCurrentDirectory(); }).has_value());
  EXPECT_EQ(files.callCount("lockDirectory"), 0);
}

TEST_F(DiskChannelsTest, TheDirectoryLockKeepsOutASecondHolderAndGoesWithItsHandle) {
  int first = -1;
  LockHolder holder;
  ASSERT_EQ(files_.lockDirectory(directory_.string(), first, holder), 0);
  SystemFileSystem other;
  int second = -1;
  EXPECT_EQ(other.lockDirectory(directory_.string(), second, holder), EWOULDBLOCK);
#ifndef _WIN32
  // Windows cannot tell who holds it.
  EXPECT_EQ(holder.process, static_cast<long>(::getpid()));
  EXPECT_FALSE(holder.program.empty());
  EXPECT_NE(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);  // no program started inherits it
#endif
  // Nothing is left in the directory.
  EXPECT_EQ(entries(), std::vector<std::string>{});
  EXPECT_EQ(files_.closeFile(first), 0);
  EXPECT_EQ(other.lockDirectory(directory_.string(), second, holder), 0);
  EXPECT_EQ(other.closeFile(second), 0);
  EXPECT_EQ(files_.lockDirectory((directory_ / "missing").string(), first, holder), ENOENT);
}

}  // namespace
}  // namespace vastor
