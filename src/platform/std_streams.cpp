#include "platform/std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace vastor {
int PosixStandardInput::readByte() {
  while (position_ == fill_) {
    if (ended_) return ended;
    ssize_t got = ::read(0, buffer_, sizeof buffer_);
    if (got > 0) {
      fill_ = static_cast<std::size_t>(got);
      position_ = 0;
    } else if (got < 0 && errno == EINTR) {
      // A signal came while waiting: the caller looks at it (a stop, a
      // resize, an end) and reads again.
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

// Console text arrives a few bytes at a time, millions of times in a run:
// it is gathered here and reaches the system in large writes.
void PosixStandardOutput::write(std::string_view bytes) {
  if (readerGone_) return;
  if (held_ + bytes.size() > sizeof pending_) {
    flush();
    if (bytes.size() > sizeof pending_) {
      writeOut(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(pending_ + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
}

void PosixStandardOutput::flush() {
  writeOut(pending_, held_);
  held_ = 0;
}

void PosixStandardOutput::writeOut(const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count && !readerGone_) {
    ssize_t put = ::write(1, bytes + done, count - done);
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
}

}  // namespace vastor
