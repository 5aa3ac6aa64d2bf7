// Writing to descriptors that can hold the program for good: a pipe whose
// reader stopped reading (a pager), a terminal whose output is stopped. The
// writes wait as long as the run goes on, and give way at once to a signal
// that ends the run: from then on a write that would wait is given up after a
// short grace, so that the ending cannot hang on the very thing that hangs.
#pragma once

#include <string_view>

namespace vastor {

// Whether `descriptor` takes bytes within the ending's short grace, or at
// once when `stalled` already (it becomes so when the grace runs out).
bool writableWithinGrace(int descriptor, bool& stalled);

class EndingWriter {
 public:
  enum class Outcome { written, failed, stalled };

  // `chunk`: how much the descriptor takes without waiting once it is
  // writable at all (PIPE_BUF for a pipe, less for a terminal).
  EndingWriter(int descriptor, std::size_t chunk) : descriptor_(descriptor), chunk_(chunk) {}

  // Writes all of `bytes`; `failed` on an error (EPIPE, EIO), `stalled` when
  // an ending signal is pending and the descriptor would not take them.
  // Once stalled, later writes wait no more.
  Outcome write(std::string_view bytes);

 private:
  int descriptor_;
  std::size_t chunk_;
  bool stalled_ = false;
};

}  // namespace vastor
