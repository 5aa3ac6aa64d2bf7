// An index shown whole: its head (length, record count, the 26 letter
// starts) and one line per record (number, the name the run sees, the
// 16-bit value), as text for people or as one JSON document for scripts.
#pragma once

#include <string>

#include "index_tool/index_layout.h"

namespace vastor::index_tool {

std::string dumpText(const IndexContents& index);
std::string dumpJson(const IndexContents& index);

}  // namespace vastor::index_tool
