// The POSIX file services against real files in a temporary directory: the
// mapped positioned reads (a file that changes, grows or shrinks under its
// map), the errno values the channel service relies on, and identity.
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vastor {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vastor-posix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // A file written with the system's own calls, not the code under test.
  void writeFile(const std::string& name, const std::string& bytes) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void appendToFile(const std::string& name, const std::string& bytes) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void cutFile(const std::string& name, off_t length) const {
    ASSERT_EQ(::truncate(path(name).c_str(), length), 0);
  }

  int openForReading(const std::string& name) {
    int handle = -1;
    EXPECT_EQ(files_.openFile(path(name), FileAccess::read, handle), 0);
    return handle;
  }

  std::string readAt(int handle, std::size_t count, std::int64_t offset, long& got) {
    std::string buffer(count, '\xEE');
    got = files_.readFileAt(handle, buffer.data(), count, offset);
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
  }

  static std::string pattern(std::size_t length, char seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i % 61);
    return bytes;
  }

  fs::path directory_;
  PosixFileSystem files_;
};

const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

TEST_F(PosixFileSystemTest, MappedReadsSeeTheFileAsItIsNow) {
  const std::string original = pattern(2 * page, 'A');
  writeFile("INDEX", original);
  const int handle = openForReading("INDEX");
  long got = 0;
  EXPECT_EQ(readAt(handle, 8, 100, got), original.substr(100, 8));  // makes the map

  // Another program changes bytes in place: the next read shows them.
  const int writer = ::open(path("INDEX").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::pwrite(writer, "XYZ", 3, 101), 3);
  ::close(writer);
  EXPECT_EQ(readAt(handle, 5, 100, got), original.substr(100, 1) + "XYZ" + original.substr(104, 1));
  EXPECT_EQ(got, 5);

  // A read that runs past the end delivers what there is.
  EXPECT_EQ(readAt(handle, 10, static_cast<std::int64_t>(2 * page) - 4, got),
            original.substr(2 * page - 4));
  EXPECT_EQ(readAt(handle, 10, static_cast<std::int64_t>(2 * page) + 50, got), "");
  EXPECT_EQ(got, 0);
  EXPECT_EQ(files_.closeFile(handle), 0);
}

TEST_F(PosixFileSystemTest, GrownFileIsReadWholeBeyondItsMap) {
  const std::string first = pattern(page + 100, 'a');
  writeFile("INDEX", first);
  const int handle = openForReading("INDEX");
  long got = 0;
  readAt(handle, 4, 0, got);  // maps page + 100 bytes

  const std::string more = pattern(3 * page, '0');
  appendToFile("INDEX", more);
  const std::string whole = first + more;
  // Straddling the mapped length, and wholly beyond it.
  EXPECT_EQ(readAt(handle, 300, static_cast<std::int64_t>(page), got), whole.substr(page, 300));
  EXPECT_EQ(got, 300);
  EXPECT_EQ(readAt(handle, 64, static_cast<std::int64_t>(3 * page), got),
            whole.substr(3 * page, 64));
  files_.closeFile(handle);
}

TEST_F(PosixFileSystemTest, ShrunkFileFailsEveryReadPastItsNewEndOnceAFaultShowedIt) {
  const std::string original = pattern(4 * page, 'k');
  writeFile("INDEX", original);
  const int handle = openForReading("INDEX");
  long got = 0;
  readAt(handle, 8, 0, got);  // maps all four pages

  cutFile("INDEX", 100);
  // A page beyond the new end faults under the map: no crash, and no empty
  // bytes taken for the file's.
  readAt(handle, 8, static_cast<std::int64_t>(2 * page), got);
  EXPECT_EQ(got, -ENODATA);
  // What is left is read as before; whatever reaches past it fails, within
  // the last page too, where the map would show zeros without a fault.
  EXPECT_EQ(readAt(handle, 50, 0, got), original.substr(0, 50));
  EXPECT_EQ(got, 50);
  struct Case {
    std::size_t count;
    std::int64_t offset;
  };
  for (const Case& read : {Case{2 * page, 0}, Case{8, 96}, Case{8, 100}, Case{8, 200},
                           Case{8, static_cast<std::int64_t>(5 * page)}}) {
    readAt(handle, read.count, read.offset, got);
    EXPECT_EQ(got, -ENODATA) << read.count << " bytes at " << read.offset;
  }

  // Cut further: the next fault shows it.
  cutFile("INDEX", 0);
  readAt(handle, 8, 0, got);
  EXPECT_EQ(got, -ENODATA);
  files_.closeFile(handle);

  // A file opened afresh is read as it is now: short reads past its end,
  // as for any file.
  const int again = openForReading("INDEX");
  appendToFile("INDEX", "fresh");
  EXPECT_EQ(readAt(again, 8, 0, got), "fresh");
  files_.closeFile(again);
}

// The map given out for a handle copies the file's bytes, stays where it is
// while other files are opened and closed, and its reach is the one a fault
// lowers: a copy past the new end fails, and the read behind it tells why.
TEST_F(PosixFileSystemTest, MapGivenOutStaysPutAndShrinksWithTheFile) {
  const std::string original = pattern(4 * page, 'm');
  writeFile("INDEX", original);
  const int handle = openForReading("INDEX");
  FileMap* map = files_.mapOf(handle);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->reach, 4 * page);
  char bytes[13];
  ASSERT_TRUE(map->copy(bytes, 100, 13));
  EXPECT_EQ(std::string(bytes, 13), original.substr(100, 13));

  std::vector<int> others;
  for (int i = 0; i < 64; ++i) others.push_back(openForReading("INDEX"));
  for (const int other : others) files_.closeFile(other);
  EXPECT_EQ(files_.mapOf(handle), map);

  cutFile("INDEX", 100);
  EXPECT_FALSE(map->copy(bytes, 2 * page, 13));
  long got = 0;
  readAt(handle, 13, static_cast<std::int64_t>(2 * page), got);
  EXPECT_EQ(got, -ENODATA);
  EXPECT_EQ(map->reach, 100u);
  ASSERT_TRUE(map->copy(bytes, 50, 13));
  EXPECT_EQ(std::string(bytes, 13), original.substr(50, 13));

  // Written out again to its old length: the pages that faulted are read
  // from the file, not from the map that met the fault there.
  const std::string rewritten = pattern(4 * page, 'R');
  writeFile("INDEX", rewritten);
  EXPECT_EQ(readAt(handle, 13, static_cast<std::int64_t>(2 * page), got),
            rewritten.substr(2 * page, 13));
  EXPECT_EQ(readAt(handle, 13, static_cast<std::int64_t>(3 * page), got),
            rewritten.substr(3 * page, 13));
  files_.closeFile(handle);

  // Nothing to map: an empty file, a handle that cannot read.
  writeFile("EMPTY", "");
  const int empty = openForReading("EMPTY");
  EXPECT_EQ(files_.mapOf(empty), nullptr);
  files_.closeFile(empty);
  int writer = -1;
  ASSERT_EQ(files_.openFile(path("INDEX"), FileAccess::write, writer), 0);
  EXPECT_EQ(files_.mapOf(writer), nullptr);
  files_.closeFile(writer);
}

TEST_F(PosixFileSystemTest, FilesThatCannotBeMappedAreReadWithPread) {
  // Empty at the first read: no map is made, and later bytes still arrive.
  writeFile("EMPTY", "");
  const int handle = openForReading("EMPTY");
  long got = 0;
  EXPECT_EQ(readAt(handle, 8, 0, got), "");
  EXPECT_EQ(got, 0);
  appendToFile("EMPTY", "late bytes");
  EXPECT_EQ(readAt(handle, 4, 5, got), "byte");
  files_.closeFile(handle);

  // A pipe: no map and no positioned read; the error comes back negated.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  char byte = 0;
  EXPECT_EQ(files_.readFileAt(ends[0], &byte, 1, 0), -ESPIPE);
  ::close(ends[0]);
  ::close(ends[1]);

  // A handle opened for writing only is never mapped.
  int writer = -1;
  ASSERT_EQ(files_.openFile(path("EMPTY"), FileAccess::write, writer), 0);
  EXPECT_EQ(files_.readFileAt(writer, &byte, 1, 0), -EBADF);
  files_.closeFile(writer);
}

// The guard takes only the faults of its own copies: any other SIGBUS still
// ends the process as it would without it.
TEST_F(PosixFileSystemTest, ForeignBusErrorIsNotSwallowed) {
  writeFile("INDEX", pattern(2 * page, 'q'));
  const int handle = openForReading("INDEX");
  long got = 0;
  readAt(handle, 8, 0, got);  // installs the guard
  EXPECT_DEATH(
      {
        const int fd = ::open(path("INDEX").c_str(), O_RDWR);
        void* map = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
        if (::ftruncate(fd, 0) != 0) std::abort();
        volatile const char* bytes = static_cast<const char*>(map);
        [[maybe_unused]] char touched = bytes[page + 1];
        std::exit(0);  // not reached: the touch must kill the process
      },
      "");
  files_.closeFile(handle);
}

TEST_F(PosixFileSystemTest, OpenAndCreateAnswerTheSystemsErrors) {
  writeFile("FILE", "x");
  fs::create_directory(directory_ / "DIR");
  int handle = -1;
  struct Case {
    std::string path;
    FileAccess access;
    int error;
  };
  const std::vector<Case> cases = {
      {path("MISSING"), FileAccess::read, ENOENT},
      {path("NODIR/FILE"), FileAccess::write, ENOENT},
      {path("FILE/INSIDE"), FileAccess::read, ENOTDIR},
      {path("DIR"), FileAccess::read, EISDIR},  // Linux would open it; we do not
      {path("DIR"), FileAccess::readWrite, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files_.openFile(c.path, c.access, handle), c.error);
  }
  EXPECT_EQ(files_.createFile(path("FILE")), EEXIST);
  EXPECT_EQ(files_.createFile(path("NODIR/NEW")), ENOENT);
  EXPECT_EQ(files_.createFile(path("NEW")), 0);
  EXPECT_EQ(files_.kindOf(path("NEW")), EntryKind::file);
  EXPECT_EQ(fs::file_size(directory_ / "NEW"), 0u);
}

TEST_F(PosixFileSystemTest, WriteTruncateSizeAndIdentity) {
  int handle = -1;
  ASSERT_EQ(files_.createFile(path("OUT")), 0);
  ASSERT_EQ(files_.openFile(path("OUT"), FileAccess::write, handle), 0);
  EXPECT_EQ(files_.writeFile(handle, "0123456789", 10), 10);
  EXPECT_EQ(files_.truncateFile(handle, 0), 0);
  EXPECT_EQ(files_.writeFile(handle, "abc", 3), 3);  // at the start again
  std::int64_t size = -1;
  EXPECT_EQ(files_.fileSize(handle, size), 0);
  EXPECT_EQ(size, 3);

  ASSERT_EQ(::link(path("OUT").c_str(), path("LINK").c_str()), 0);
  int other = -1;
  ASSERT_EQ(files_.openFile(path("LINK"), FileAccess::read, other), 0);
  FileIdentity a, b;
  EXPECT_EQ(files_.identify(handle, a), 0);
  EXPECT_EQ(files_.identify(other, b), 0);
  EXPECT_TRUE(a.regular);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.inode, b.inode);
  char bytes[4] = {};
  EXPECT_EQ(files_.readFile(other, bytes, 4), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  files_.closeFile(handle);
  files_.closeFile(other);

  int null = -1;
  ASSERT_EQ(files_.openFile("/dev/null", FileAccess::write, null), 0);
  EXPECT_EQ(files_.identify(null, a), 0);
  EXPECT_FALSE(a.regular);
  files_.closeFile(null);
}

TEST_F(PosixFileSystemTest, CutToALengthLeavesTheOffsetAtItsEnd) {
  int handle = -1;
  ASSERT_EQ(files_.createFile(path("OUT")), 0);
  ASSERT_EQ(files_.openFile(path("OUT"), FileAccess::write, handle), 0);
  EXPECT_EQ(files_.writeFile(handle, "0123456789", 10), 10);
  EXPECT_EQ(files_.truncateFile(handle, 4), 0);
  EXPECT_EQ(files_.writeFile(handle, "xy", 2), 2);
  EXPECT_EQ(files_.truncateFile(handle, -1), EINVAL);
  files_.closeFile(handle);
  EXPECT_EQ(contents("OUT"), "0123xy");
}

// The output's one open: a fresh file made, an ordinary one opened as it
// is, and what is no ordinary file refused without following or waiting.
TEST_F(PosixFileSystemTest, OutputOpenFollowsNoLinkAndTellsWhatItFound) {
  writeFile("OLD", "old");
  writeFile("TARGET", "target");
  ASSERT_EQ(::symlink(path("TARGET").c_str(), path("SYMLINK").c_str()), 0);
  ASSERT_EQ(::symlink(path("MADE").c_str(), path("DANGLING").c_str()), 0);
  ASSERT_EQ(::link(path("TARGET").c_str(), path("HARDLINK").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(path("DIR").c_str(), 0700), 0);
  const mode_t before = ::umask(027);
  struct Case {
    const char* name;
    int error;
    bool created;
    std::uint64_t links;
  };
  const std::vector<Case> cases = {
      {"NEW", 0, true, 1},   {"OLD", 0, false, 1},      {"HARDLINK", 0, false, 2},
      {"SYMLINK", ELOOP, false, 0}, {"DANGLING", ELOOP, false, 0},
      {"FIFO", ENXIO, false, 0},    {"DIR", EISDIR, false, 0},
      {"NODIR/NEW", ENOENT, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handle = -1;
    OutputFacts facts;
    ASSERT_EQ(files_.openOutputFile(path(c.name), handle, facts), c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(facts.created, c.created);
    EXPECT_EQ(facts.links, c.links);
    EXPECT_TRUE(facts.ownedByUser);
    EXPECT_TRUE(facts.ownedByDirectoryOwner);
    FileIdentity identity;
    EXPECT_EQ(files_.identify(handle, identity), 0);
    EXPECT_TRUE(identity.regular);
    EXPECT_EQ(files_.writeFile(handle, "W", 1), 1);
    files_.closeFile(handle);
  }
  ::umask(before);
  EXPECT_EQ(contents("OLD"), "Wld");  // opened as it is: nothing cut
  EXPECT_EQ(contents("TARGET"), "Warget");
  EXPECT_FALSE(fs::exists(directory_ / "MADE"));
  struct stat status {};
  ASSERT_EQ(::stat(path("NEW").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(status.st_uid, ::geteuid());
}

TEST_F(PosixFileSystemTest, DirectoriesAndTheCurrentOne) {
  writeFile("download.txt", "");
  fs::create_directory(directory_ / "Sub");
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(files_.listDirectory(directory_.string(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "download.txt"}));
  EXPECT_EQ(files_.listDirectory(path("none"), names), ENOENT);
  EXPECT_EQ(files_.kindOf(path("Sub")), EntryKind::directory);
  EXPECT_EQ(files_.kindOf(path("none")), EntryKind::missing);
  EXPECT_EQ(files_.kindOf("/dev/null"), EntryKind::other);

  std::string current;
  EXPECT_EQ(files_.currentDirectory(current), 0);
  EXPECT_EQ(current, fs::current_path().string());
}

}  // namespace
}  // namespace vastor
