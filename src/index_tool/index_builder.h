// Gathers the file names of a board's areas into the records of a new index:
// the 8.3 names upper-cased, each name once (from the first area that has
// it), in the order the run needs to find every one of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "index_tool/index_layout.h"

namespace vastor::index_tool {

struct SkippedName {
  int area;          // numbered from 1 in the order the areas were added
  std::string name;  // as the directory holds it
};

struct DuplicateName {
  int area;
  std::string name;
  int keptArea;  // where the name that was kept came from
  std::string keptName;
};

class IndexBuilder {
 public:
  // The names of the regular files of the next area, in any order.
  void addArea(std::vector<std::string> fileNames);

  int areaCount() const { return static_cast<int>(indexedPerArea_.size()); }
  int indexedIn(int area) const { return indexedPerArea_.at(static_cast<std::size_t>(area - 1)); }
  std::size_t recordCount() const { return byDisplayName_.size(); }
  const std::vector<SkippedName>& skipped() const { return skipped_; }
  const std::vector<DuplicateName>& duplicates() const { return duplicates_; }

  // Ordered by the bytes of the name the run sees, so that names below A
  // come first, each letter's names stand together, names above Z follow
  // Z's, and within a letter the second character never decreases: the
  // run's early stop then never passes over a name.
  std::vector<IndexRecord> sortedRecords() const;

 private:
  struct Found {
    std::string storedName;
    int area;
    std::string name;
  };
  std::map<std::string, Found> byDisplayName_;
  std::vector<int> indexedPerArea_;
  std::vector<SkippedName> skipped_;
  std::vector<DuplicateName> duplicates_;
};

}  // namespace vastor::index_tool
