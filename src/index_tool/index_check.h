// Everything in an index that makes the run misread it: a head it reads
// wrongly, starts that point outside the records or backwards, records the
// bucket of their own first letter does not hold, records the early stop of
// the scan never reaches, names that can never match, and names stored twice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vastor::index_tool {

struct Finding {
  int record;        // 0-based record number; -1 for the head and the file as a whole
  std::string text;  // one line, names shown escaped
};

// In the order of the file: the head's findings, then each record's.
std::vector<Finding> checkIndex(std::string_view bytes);

}  // namespace vastor::index_tool
