#include "index_tool/index_builder.h"

#include <algorithm>

#include "index_tool/index_names.h"

namespace vastor::index_tool {

void IndexBuilder::addArea(std::vector<std::string> fileNames) {
  // Byte order makes the choice between two spellings of one name in the
  // same area the same on every run, whatever order the directory lists.
  std::sort(fileNames.begin(), fileNames.end());
  const int area = areaCount() + 1;
  int indexed = 0;
  for (const std::string& name : fileNames) {
    const std::optional<std::string> stored = storedNameFor(name);
    if (!stored) {
      skipped_.push_back({area, name});
      continue;
    }
    const auto [entry, added] = byDisplayName_.try_emplace(displayName(*stored),
                                                           Found{*stored, area, name});
    if (added) {
      ++indexed;
    } else {
      duplicates_.push_back({area, name, entry->second.area, entry->second.name});
    }
  }
  indexedPerArea_.push_back(indexed);
}

// std::map orders std::string keys by their bytes taken as unsigned.
std::vector<IndexRecord> IndexBuilder::sortedRecords() const {
  std::vector<IndexRecord> records;
  records.reserve(byDisplayName_.size());
  for (const auto& [display, found] : byDisplayName_)
    records.push_back({found.storedName, found.area});
  return records;
}

}  // namespace vastor::index_tool
