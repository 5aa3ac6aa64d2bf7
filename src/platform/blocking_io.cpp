#include "platform/blocking_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"

namespace vastor {

namespace {

// How long the ending gives a full descriptor to take its last bytes, and
// the slice of an ordinary wait between two looks at the signals.
constexpr int graceMilliseconds = 200;
constexpr int sliceMilliseconds = 250;

}  // namespace

EndingWriter::Outcome EndingWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const bool ending = ProcessSignals::endingSignal() != 0;
    // While the run ends, only what the descriptor takes at once is
    // written, so that the write itself never waits.
    if (ending && !writableWithinGrace(descriptor_, stalled_)) return Outcome::stalled;
    const std::size_t count = ending ? std::min(bytes.size(), chunk_) : bytes.size();
    const ssize_t written = ::write(descriptor_, bytes.data(), count);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;  // the loop looks at the signals before writing again
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor set not to wait: wait here, a slice at a time.
      pollfd watch{descriptor_, POLLOUT, 0};
      ::poll(&watch, 1, sliceMilliseconds);
    } else {
      return Outcome::failed;
    }
  }
  return Outcome::written;
}

// A signal during the grace (a second SIGTERM, a resize) cuts it short; a
// few of them only shorten it.
bool writableWithinGrace(int descriptor, bool& stalled) {
  const int timeout = stalled ? 0 : graceMilliseconds;
  for (int attempts = stalled ? 1 : 3; attempts > 0; --attempts) {
    pollfd watch{descriptor, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, timeout);
    if (ready > 0 && (watch.revents & POLLOUT) != 0) return true;
    if (ready >= 0 || errno != EINTR) break;
  }
  stalled = true;
  return false;
}

}  // namespace vastor
