#include "platform/win32_std_streams.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/win32_process.h"

namespace vastor {
namespace {

constexpr DWORD waitSliceMilliseconds = 250;
constexpr DWORD pipeLookMilliseconds = 2;

}  // namespace

Win32StandardInput::Win32StandardInput()
    : handle_(::GetStdHandle(STD_INPUT_HANDLE)), pipe_(::GetFileType(handle_) == FILE_TYPE_PIPE) {}

// A pipe's ReadFile would wait for good: it is read only once bytes are
// there or its writer has gone, which PeekNamedPipe tells without waiting.
bool Win32StandardInput::waitForPipe() {
  const ULONGLONG end = ::GetTickCount64() + waitSliceMilliseconds;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) return true;
    if (available > 0) return true;
    if (::GetTickCount64() >= end) return false;
    if (::WaitForSingleObject(win32::endingEvent(), pipeLookMilliseconds) == WAIT_OBJECT_0)
      return false;
  }
}

int Win32StandardInput::readByte() {
  while (position_ == fill_) {
    if (ended_) return ended;
    if (ProcessSignals::endingSignal() != 0) return interrupted;
    if (pipe_ && !waitForPipe()) return interrupted;
    DWORD got = 0;
    if (::ReadFile(handle_, buffer_, sizeof buffer_, &got, nullptr) && got > 0) {
      fill_ = got;
      position_ = 0;
    } else if (::GetLastError() == ERROR_OPERATION_ABORTED) {
      return interrupted;
    } else {
      // The end, a writer that went away, or an input that cannot be read:
      // no further byte will come.
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

Win32StandardOutput::~Win32StandardOutput() { flush(); }

void Win32StandardOutput::writeOut(std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!readerGone_ && !bytes.empty()) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    // A reader that went away (ERROR_NO_DATA, ERROR_BROKEN_PIPE) loses the
    // console text, never the run.
    if (!::WriteFile(handle, bytes.data(), count, &written, nullptr) || written == 0) {
      readerGone_ = true;
      return;
    }
    bytes.remove_prefix(written);
  }
}

void writeStandardError(std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), count, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace vastor
