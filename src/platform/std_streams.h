// The process's standard input and output when they are not the console's
// terminal: input read in blocks and handed out a byte at a time, output
// collected in a buffer and written out when it fills or is flushed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/blocking_io.h"

namespace vastor {

class StandardInput {
 public:
  virtual ~StandardInput() = default;
  static constexpr int ended = -1;
  static constexpr int interrupted = -2;
  // The next byte (0 to 255), waiting for it if need be; `ended` once the
  // input has ended, `interrupted` when a signal arrived or a short wait ran
  // out: the caller looks at the signals and asks again. Callers flush
  // pending console text before a read that may wait.
  virtual int readByte() = 0;
};

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void write(std::string_view bytes) = 0;
  // Writes out everything buffered. A reader that went away loses the text,
  // never the run: errors are swallowed here.
  virtual void flush() = 0;
};

// Standard input on descriptor 0, read in blocks.
class PosixStandardInput final : public StandardInput {
 public:
  int readByte() override;

 private:
  char buffer_[4096];
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Standard output on descriptor 1, buffered.
class PosixStandardOutput final : public StandardOutput {
 public:
  // What a pipe takes at once when it is writable at all.
  static constexpr std::size_t pipeChunk = 4096;

  ~PosixStandardOutput() override;
  void write(std::string_view bytes) override;
  void flush() override;

 private:
  void writeOut(const char* bytes, std::size_t count);

  EndingWriter writer_{1, pipeChunk};
  char pending_[65536];
  std::size_t held_ = 0;
  bool readerGone_ = false;
};

}  // namespace vastor
