#include "platform/std_streams.h"

#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace vastor {
namespace {
constexpr std::size_t outputBufferLimit = 8192;
}

int PosixStandardInput::readByte() {
  while (position_ == fill_) {
    if (ended_) return ended;
    ssize_t got = ::read(0, buffer_, sizeof buffer_);
    if (got > 0) {
      fill_ = static_cast<std::size_t>(got);
      position_ = 0;
    } else if (got < 0 && errno == EINTR) {
      if (ProcessSignals::endingSignal() != 0) return interrupted;
    } else {
      // End of input, or an input that cannot be read any more: both mean
      // no further byte will come.
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

PosixStandardOutput::~PosixStandardOutput() { flush(); }

void PosixStandardOutput::write(std::string_view bytes) {
  if (readerGone_) return;
  pending_.append(bytes);
  if (pending_.size() >= outputBufferLimit) flush();
}

void PosixStandardOutput::flush() {
  std::size_t done = 0;
  while (done < pending_.size() && !readerGone_) {
    ssize_t put = ::write(1, pending_.data() + done, pending_.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      // EPIPE and the like: whoever read the console text has gone; the run
      // and its files go on without it.
      readerGone_ = true;
    }
  }
  pending_.clear();
}

}  // namespace vastor
