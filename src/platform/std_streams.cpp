#include "platform/std_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace vastor {
namespace {

// Waits until the descriptor is ready; false when a signal came first.
bool waitFor(int descriptor, short events) {
  pollfd watched{descriptor, events, 0};
  return ::poll(&watched, 1, -1) >= 0 || errno != EINTR;
}

}  // namespace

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
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone handed us a descriptor that does not wait: wait here, as a
      // poll of the PC's keyboard on a pipe does.
      if (!waitFor(0, POLLIN)) return interrupted;
    } else {
      // End of input, or an input that cannot be read any more: both mean
      // no further byte will come.
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

void StandardOutput::writeLarge(std::string_view bytes) {
  flush();
  if (bytes.size() > sizeof gathered_) {
    writeOut(bytes);
    return;
  }
  std::memcpy(gathered_, bytes.data(), bytes.size());
  held_ = bytes.size();
}

PosixStandardOutput::~PosixStandardOutput() { flush(); }

void PosixStandardOutput::writeOut(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !readerGone_) {
    ssize_t put = ::write(1, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitFor(1, POLLOUT);  // a reader that is slow, not gone
    } else {
      // EPIPE and the like: whoever read the console text has gone; the run
      // and its files go on without it.
      readerGone_ = true;
    }
  }
}

}  // namespace vastor
