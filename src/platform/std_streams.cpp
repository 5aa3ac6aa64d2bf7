#include "platform/std_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>


namespace vastor {
namespace {

constexpr int waitSliceMilliseconds = 250;

// Waits a slice at most for the descriptor to be readable (or at its end);
// false when a signal or the end of the slice came first.
bool waitReadable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return ::poll(&watched, 1, waitSliceMilliseconds) > 0;
}

}  // namespace

// The read waits only once poll has found input, and poll waits a slice at
// a time: a signal that came just before the wait, when no system call was
// there to interrupt, is still looked at soon.
int PosixStandardInput::readByte() {
  while (position_ == fill_) {
    if (ended_) return ended;
    if (!waitReadable(0)) return interrupted;
    ssize_t got = ::read(0, buffer_, sizeof buffer_);
    if (got > 0) {
      fill_ = static_cast<std::size_t>(got);
      position_ = 0;
    } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A signal came, or another reader of the same pipe was first: the
      // caller looks at the signals and reads again.
      return interrupted;
    } else {
      // End of input, or an input that cannot be read any more: both mean
      // no further byte will come.
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

PosixStandardOutput::~PosixStandardOutput() { flush(); }

void PosixStandardOutput::writeOut(std::string_view bytes) {
  if (readerGone_ || bytes.empty()) return;
  // EPIPE and the like: whoever read the console text has gone; the run and
  // its files go on without it. A reader that stopped reading while the run
  // ends by a signal loses the rest of the text too.
  if (writer_.write(bytes) == EndingWriter::Outcome::failed) readerGone_ = true;
}

void writeStandardError(std::string_view bytes) {
  if (bytes.empty()) return;
  EndingWriter(2, PosixStandardOutput::pipeChunk).write(bytes);
}

}  // namespace vastor
