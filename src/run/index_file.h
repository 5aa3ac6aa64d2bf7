// PATHLIST.IDX, the board's index of file names: its head (the record count
// and where each initial letter's records start), the stretch of records
// searched for one name, and the reading of one record's name.
#pragma once

#include <array>
#include <cstdint>

#include "run/run_context.h"

namespace vastor {

// 1-based byte positions of the first and the last record to visit, both
// inclusive, stepping by 13; empty when first lies above last.
struct BucketRange {
  std::int32_t first = 0;
  std::int32_t last = -1;
};

constexpr std::int32_t indexRecordSize = 13;
constexpr std::int32_t firstRecordPosition = 129;

struct IndexHeader {
  std::int16_t recordCount = 0;
  // LetterStarts[k], k = 1 for A to 26 for Z: the record number of the first
  // record whose name begins with that letter. Element 0 is unused.
  std::array<std::int16_t, 27> letterStarts{};
};

IndexHeader loadIndexHead(RunContext& run);
BucketRange bucketFor(const IndexHeader& head, int code);
// The display name of the record at a 1-based position: trimmed name, ".",
// trimmed extension.
Text readCandidate(RunContext& run, std::int32_t position);

}  // namespace vastor
