// The process's standard input and output when they are not the console's
// terminal: input read in blocks and handed out a byte at a time, output
// collected in a buffer and written out when it fills or is flushed.
#pragma once

#include <cstddef>
#include <cstring>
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

// Console text arrives a few bytes at a time, millions of times in a run: it
// is gathered here, without a call per piece, and reaches the output in
// large writes.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  void write(std::string_view bytes) {
    if (bytes.size() > sizeof gathered_ - held_) {
      writeLarge(bytes);
      return;
    }
    if (bytes.empty()) return;  // an empty view may hold no address at all
    std::memcpy(gathered_ + held_, bytes.data(), bytes.size());
    held_ += bytes.size();
  }
  // Three pieces one after the other, as three writes would put them, with
  // one look at the room left: a progress line's start, its candidate and
  // its end. The short middle piece is copied a word and then bytes at a
  // time, so that no read of it waits for the narrower stores it was just
  // put together with.
  void write(std::string_view head, std::string_view middle, std::string_view tail) {
    const std::size_t size = head.size() + middle.size() + tail.size();
    if (middle.size() > 16 || size > sizeof gathered_ - held_) {
      write(head);
      write(middle);
      write(tail);
      return;
    }
    char* at = gathered_ + held_;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    at += head.size();
    std::size_t done = 0;
    if (middle.size() >= 8) {
      std::memcpy(at, middle.data(), 8);
      done = 8;
    }
    for (; done < middle.size(); ++done) at[done] = middle[done];
    at += middle.size();
    if (!tail.empty()) std::memcpy(at, tail.data(), tail.size());
    held_ += size;
  }
  // Writes out everything gathered.
  void flush() {
    writeOut(std::string_view(gathered_, held_));
    held_ = 0;
  }

 protected:
  // Bytes gathered and not yet written out.
  std::string_view held() const { return std::string_view(gathered_, held_); }
  // Hands bytes to the output itself. A reader that went away loses the
  // text, never the run: errors are swallowed here.
  virtual void writeOut(std::string_view bytes) = 0;

 private:
  void writeLarge(std::string_view bytes);

  char gathered_[65536];
  std::size_t held_ = 0;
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

// Standard output on descriptor 1.
class PosixStandardOutput final : public StandardOutput {
 public:
  // What a pipe takes at once when it is writable at all.
  static constexpr std::size_t pipeChunk = 4096;

  ~PosixStandardOutput() override;

 protected:
  void writeOut(std::string_view bytes) override;

 private:
  EndingWriter writer_{1, pipeChunk};
  bool readerGone_ = false;
};

// Standard error, where the messages go that tell how a run ended: written
// at once and whole, never held back for good by a reader that stopped
// reading while a signal ends the run; one that is gone loses them.
void writeStandardError(std::string_view bytes);

}  // namespace vastor
