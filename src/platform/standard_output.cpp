// The gathering of console text, the same on every system: only writeOut,
// which hands the bytes to the system, differs.
#include <cstring>

#include "platform/std_streams.h"

namespace vastor {

void StandardOutput::writeLarge(std::string_view bytes) {
  flush();
  if (bytes.size() > sizeof gathered_) {
    writeOut(bytes);
    return;
  }
  std::memcpy(gathered_, bytes.data(), bytes.size());
  held_ = bytes.size();
}

}  // namespace vastor
