// The process's standard input and output on Windows when they are not the
// console: the same bytes as on Linux, read and written through the
// standard handles with no text-mode translation.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "platform/std_streams.h"

namespace vastor {

// Standard input read in blocks. A pipe is looked at a slice at a time
// before it is read, so that an ending event is seen while nothing comes.
class Win32StandardInput final : public StandardInput {
 public:
  Win32StandardInput();
  int readByte() override;

 private:
  bool waitForPipe();

  HANDLE handle_;
  bool pipe_;
  char buffer_[4096];
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Standard output through its handle.
class Win32StandardOutput final : public StandardOutput {
 public:
  ~Win32StandardOutput() override;

 protected:
  void writeOut(std::string_view bytes) override;

 private:
  bool readerGone_ = false;
};

}  // namespace vastor
