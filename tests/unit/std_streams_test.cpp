// Redirected standard output: the gathering of console text past its
// buffer, and the writer under it on a pipe that is set not to wait or that
// nobody empties while the run ends.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/blocking_io.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

std::string patterned(std::size_t length, char seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i % 53);
  return bytes;
}

TEST(StandardOutputGathering, EveryByteArrivesInOrderPastTheBuffer) {
  // Nothing flushes between the writes, as in a --batch run with its
  // console text sent to a file: what the buffer held goes out before
  // whatever does not fit.
  constexpr std::size_t buffer = 65536;
  struct Case {
    std::string what;
    std::vector<std::size_t> pieces;
  };
  const std::vector<Case> cases = {
      {"small pieces, many buffers' worth", std::vector<std::size_t>(4000, 77)},
      {"the buffer filled exactly, then one byte", {buffer - 10, 10, 1}},
      {"a piece that does not fit after others", {100, buffer - 50}},
      {"a piece larger than the buffer after others", {100, 3 * buffer + 7, 5}},
      {"a piece of the whole buffer after others", {1, buffer, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryOutput output;
    std::string expected;
    char seed = 'A';
    for (std::size_t size : c.pieces) {
      const std::string piece = patterned(size, seed++);
      output.write(piece);
      expected += piece;
    }
    EXPECT_EQ(output.all().size(), expected.size());
    EXPECT_TRUE(output.all() == expected);
    output.flush();
    EXPECT_TRUE(output.flushed() == expected);
  }
}

// Three pieces at once land as three writes would land them: every length
// of the middle piece up to past 16, empty pieces, and the buffer too full
// for them, or for the last of them.
TEST(StandardOutputGathering, ThreePiecesAreThreeWrites) {
  constexpr std::size_t buffer = 65536;
  for (const std::size_t before : {std::size_t{0}, buffer - 60, buffer - 95, buffer - 3}) {
    for (std::size_t middle = 0; middle <= 18; ++middle) {
      for (const std::size_t head : {std::size_t{0}, std::size_t{45}}) {
        SCOPED_TRACE(std::to_string(before) + " held, middle " + std::to_string(middle) +
                     ", head " + std::to_string(head));
        testing::MemoryOutput together;
        testing::MemoryOutput apart;
        const std::string first = patterned(before, 'a');
        const std::string pieces[] = {patterned(head, 'H'), patterned(middle, 'M'),
                                      patterned(36, 'T')};
        together.write(first);
        together.write(pieces[0], pieces[1], pieces[2]);
        apart.write(first);
        for (const std::string& piece : pieces) apart.write(piece);
        EXPECT_TRUE(together.all() == apart.all());
        EXPECT_EQ(together.flushed().size(), apart.flushed().size());
      }
    }
  }
}

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(ends_), 0);
    // A small pipe fills soon.
    ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
  }
  void TearDown() override {
    if (ends_[1] >= 0) closeWriteEnd();
    if (reader_.joinable()) reader_.join();
    ::close(ends_[0]);
  }
  void fill() {
    ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(ends_[1], block.data(), block.size()) > 0) {
    }
  }
  // Reads everything after a short delay, in small reads, until the write
  // end is closed.
  void readLater(std::chrono::milliseconds delay) {
    reader_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      char piece[1000];
      for (;;) {
        const ssize_t got = ::read(ends_[0], piece, sizeof piece);
        if (got <= 0) break;
        read_.append(piece, static_cast<std::size_t>(got));
      }
    });
  }
  void closeWriteEnd() {
    ::close(ends_[1]);
    ends_[1] = -1;
  }

  int ends_[2] = {-1, -1};
  std::thread reader_;
  std::string read_;
};

TEST_F(PipeTest, AWriterSetNotToWaitWaitsOutAFullPipe) {
  // Standard output inherited with O_NONBLOCK (a pipe another program set
  // so): EAGAIN means full for now, not gone.
  ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
  const std::string bytes = patterned(1 << 20, 'a');
  readLater(std::chrono::milliseconds(20));
  EndingWriter writer(ends_[1], 4096);
  EXPECT_EQ(writer.write(bytes), EndingWriter::Outcome::written);
  closeWriteEnd();
  reader_.join();
  EXPECT_EQ(read_.size(), bytes.size());
  EXPECT_TRUE(read_ == bytes);
}

TEST_F(PipeTest, TheEndingsGraceWaitsForAReaderThatComesSoon) {
  fill();
  bool stalled = false;
  readLater(std::chrono::milliseconds(20));
  EXPECT_TRUE(writableWithinGrace(ends_[1], stalled));
  EXPECT_FALSE(stalled);
}

TEST_F(PipeTest, AFullPipeStallsOnceAndIsNotWaitedForAgain) {
  fill();
  bool stalled = false;
  // Nobody reads: the grace runs out.
  EXPECT_FALSE(writableWithinGrace(ends_[1], stalled));
  EXPECT_TRUE(stalled);
  // Once stalled, no wait: a reader that comes only later is not waited for.
  readLater(std::chrono::milliseconds(50));
  EXPECT_FALSE(writableWithinGrace(ends_[1], stalled));
  EXPECT_TRUE(stalled);
}

}  // namespace
}  // namespace vastor
