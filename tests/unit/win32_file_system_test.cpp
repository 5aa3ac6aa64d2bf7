// The file services on Windows' calls, on a real temporary directory: the
// paths the layers above make (rooted at the current drive), names in any
// case, the system's device names refused, files shared as POSIX shares
// them, identities, the errors as errno values, and a Windows name joined
// to the current directory.
#include "platform/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vastor {
namespace {

class Win32FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && directory_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("vastor-win32-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) directory_ = candidate;
    }
    ASSERT_FALSE(directory_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    ASSERT_EQ(files_.currentDirectory(here_), 0);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return here_ + "/" + name; }
  std::string read(int handle) {
    std::string bytes(64, '\0');
    const long got = files_.readFile(handle, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string here_;
  Win32FileSystem files_;
};

TEST_F(Win32FileSystemTest, CurrentDirectoryIsRootedWithoutItsDrive) {
  EXPECT_EQ(here_.front(), '/');
  EXPECT_EQ(here_.find('\\'), std::string::npos) << here_;
  EXPECT_EQ(here_.find(':'), std::string::npos) << here_;
  EXPECT_NE(here_.back(), '/');
  EXPECT_EQ(files_.kindOf(here_), EntryKind::directory);
}

TEST_F(Win32FileSystemTest, NamesAreFoundInAnyCase) {
  put("Download.Txt", "list");
  int handle = -1;
  ASSERT_EQ(files_.openFile(path("DOWNLOAD.TXT"), FileAccess::read, handle), 0);
  EXPECT_EQ(read(handle), "list");
  EXPECT_EQ(files_.closeFile(handle), 0);
  std::vector<std::string> names;
  ASSERT_EQ(files_.listDirectory(here_, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Download.Txt"});
}

TEST_F(Win32FileSystemTest, DeviceNamesAreNoFiles) {
  for (const std::string name : {"CON", "nul", "NUL.TXT", "aux", "PRN", "COM1", "lpt3.lst",
                                 "CON .TXT", "CONIN$"}) {
    int handle = -1;
    EXPECT_EQ(files_.kindOf(path(name)), EntryKind::other) << name;
    EXPECT_EQ(files_.openFile(path(name), FileAccess::read, handle), EACCES) << name;
    EXPECT_EQ(files_.createFile(path(name)), EACCES) << name;
  }
  // Names that only begin like one are files.
  for (const std::string name : {"CONS", "COM10", "NULL.TXT", "LPT"}) {
    EXPECT_EQ(files_.createFile(path(name)), 0) << name;
    EXPECT_EQ(files_.kindOf(path(name)), EntryKind::file) << name;
  }
}

TEST_F(Win32FileSystemTest, ErrorsAreTheRunsCauses) {
  int handle = -1;
  EXPECT_EQ(files_.openFile(path("MISSING.TXT"), FileAccess::read, handle), ENOENT);
  EXPECT_EQ(files_.openFile(path("NODIR/X.TXT"), FileAccess::read, handle), ENOTDIR);
  std::filesystem::create_directory(directory_ / "DATA");
  EXPECT_EQ(files_.openFile(path("DATA"), FileAccess::read, handle), EACCES);
  put("THERE.TXT", "x");
  EXPECT_EQ(files_.createFile(path("THERE.TXT")), EEXIST);
  EXPECT_EQ(files_.kindOf(path("MISSING.TXT")), EntryKind::missing);
}

// A list that is an output of the same run is read while it is written; a
// writer that shares nothing with others is a sharing conflict.
TEST_F(Win32FileSystemTest, FilesAreSharedAsOnPosix) {
  put("NOTFOUND.LST", "old");
  int writer = -1;
  int reader = -1;
  ASSERT_EQ(files_.openFile(path("NOTFOUND.LST"), FileAccess::write, writer), 0);
  ASSERT_EQ(files_.openFile(path("notfound.lst"), FileAccess::read, reader), 0);
  FileIdentity first;
  FileIdentity second;
  ASSERT_EQ(files_.identify(writer, first), 0);
  ASSERT_EQ(files_.identify(reader, second), 0);
  EXPECT_EQ(first.device, second.device);
  EXPECT_EQ(first.inode, second.inode);
  EXPECT_TRUE(first.regular);
  ASSERT_EQ(files_.truncateFile(writer, 0), 0);
  EXPECT_EQ(files_.writeFile(writer, "new", 3), 3);
  EXPECT_EQ(read(reader), "new");
  files_.closeFile(reader);
  files_.closeFile(writer);

  const std::wstring name = (directory_ / "LOCKED.TXT").wstring();
  const HANDLE held = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files_.openFile(path("LOCKED.TXT"), FileAccess::read, reader), EBUSY);
  ::CloseHandle(held);

  put("OTHER.TXT", "other");
  ASSERT_EQ(files_.openFile(path("OTHER.TXT"), FileAccess::read, reader), 0);
  FileIdentity other;
  ASSERT_EQ(files_.identify(reader, other), 0);
  EXPECT_NE(other.inode, first.inode);
  files_.closeFile(reader);
}

// A read at an offset leaves the handle's own offset alone, and reads past
// the end deliver what is there.
TEST_F(Win32FileSystemTest, ReadsAtAnOffsetKeepTheHandlesOffset) {
  put("PATHLIST.IDX", "0123456789");
  int handle = -1;
  ASSERT_EQ(files_.openFile(path("PATHLIST.IDX"), FileAccess::readWrite, handle), 0);
  char bytes[8] = {};
  EXPECT_EQ(files_.readFile(handle, bytes, 2), 2);
  EXPECT_EQ(files_.readFileAt(handle, bytes, 4, 6), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  EXPECT_EQ(files_.readFileAt(handle, bytes, 8, 8), 2);
  EXPECT_EQ(files_.readFileAt(handle, bytes, 8, 20), 0);
  EXPECT_EQ(files_.readFile(handle, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "234");
  std::int64_t size = 0;
  EXPECT_EQ(files_.fileSize(handle, size), 0);
  EXPECT_EQ(size, 10);
  files_.closeFile(handle);
}

// The positioned reads go through a map made at the first of them: what
// another handle writes afterwards is read as it is, within the map and
// beyond it, where the file grew.
TEST_F(Win32FileSystemTest, ReadsAtAnOffsetSeeWhatIsWrittenMeanwhile) {
  put("PATHLIST.IDX", "0123456789");
  int reader = -1;
  int writer = -1;
  ASSERT_EQ(files_.openFile(path("PATHLIST.IDX"), FileAccess::readWrite, reader), 0);
  char bytes[8] = {};
  ASSERT_EQ(files_.readFileAt(reader, bytes, 4, 0), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  ASSERT_EQ(files_.openFile(path("PATHLIST.IDX"), FileAccess::write, writer), 0);
  ASSERT_EQ(files_.writeFile(writer, "abcdefghijklmn", 14), 14);
  ASSERT_EQ(files_.syncFile(writer), 0);
  EXPECT_EQ(files_.readFileAt(reader, bytes, 4, 2), 4);
  EXPECT_EQ(std::string(bytes, 4), "cdef");
  EXPECT_EQ(files_.readFileAt(reader, bytes, 8, 6), 8);  // across the map's end
  EXPECT_EQ(std::string(bytes, 8), "ghijklmn");
  EXPECT_EQ(files_.readFileAt(reader, bytes, 4, 12), 2);
  EXPECT_EQ(std::string(bytes, 2), "mn");
  files_.closeFile(writer);
  files_.closeFile(reader);
}

// vastor-index joins what the operator typed to the current directory; a
// name that is absolute on Windows starts the path anew.
TEST_F(Win32FileSystemTest, WindowsNamesJoinedToTheCurrentDirectoryStandAlone) {
  std::filesystem::create_directory(directory_ / "AREA");
  put("AREA/FILE.ZIP", "z");
  const std::string absolute = (directory_ / "AREA").string();  // X:\...\AREA
  std::string rooted = absolute.substr(2);                      // \...\AREA
  EXPECT_EQ(files_.kindOf(here_ + "/" + absolute), EntryKind::directory) << absolute;
  EXPECT_EQ(files_.kindOf(here_ + "/" + rooted), EntryKind::directory) << rooted;
  EXPECT_EQ(files_.kindOf(here_ + "/" + absolute + "\\FILE.ZIP"), EntryKind::file);
  EXPECT_EQ(files_.kindOf(here_ + "/AREA\\FILE.ZIP"), EntryKind::file);
}

TEST_F(Win32FileSystemTest, RenameReplacesAndRemoveRemoves) {
  put("NEW.TMP", "fresh");
  put("PATHLIST.IDX", "stale");
  EXPECT_EQ(files_.renameFile(path("NEW.TMP"), path("PATHLIST.IDX")), 0);
  EXPECT_EQ(files_.kindOf(path("NEW.TMP")), EntryKind::missing);
  int handle = -1;
  ASSERT_EQ(files_.openFile(path("PATHLIST.IDX"), FileAccess::read, handle), 0);
  EXPECT_EQ(read(handle), "fresh");
  files_.closeFile(handle);
  EXPECT_EQ(files_.removeFile(path("PATHLIST.IDX")), 0);
  EXPECT_EQ(files_.removeFile(path("PATHLIST.IDX")), ENOENT);
}

}  // namespace
}  // namespace vastor
