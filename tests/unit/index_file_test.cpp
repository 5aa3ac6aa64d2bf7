#include "run/index_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace vastor {
namespace {

IndexHeader headWith(std::int16_t count, std::vector<std::int16_t> starts) {
  IndexHeader head;
  head.recordCount = count;
  for (std::size_t k = 0; k < starts.size(); ++k)
    head.letterStarts[k + 1] = starts[k];
  return head;
}

TEST(BucketFor, TheThreeRules) {
  // A at 2, B at 5, C..Z at 9 (empty letters), 12 records in all.
  std::vector<std::int16_t> starts(26, 9);
  starts[0] = 2;
  starts[1] = 5;
  const IndexHeader head = headWith(12, starts);
  struct Case {
    int code;
    std::int32_t first;
    std::int32_t last;
  };
  const std::vector<Case> cases = {
      // Below A: record 0 up to and including the first record of A.
      {'0', 129, 129 + 13 * 2},
      {'_' - 64, 129, 129 + 13 * 2},
      // A letter: its first record up to the one before the next letter's.
      {'A', 129 + 13 * 2, 129 + 13 * 4},
      {'B', 129 + 13 * 5, 129 + 13 * 8},
      // Equal starts: empty.
      {'C', 129 + 13 * 9, 129 + 13 * 8},
      // Z and above: from Z's first record to the last record of the file.
      {'Z', 129 + 13 * 9, 129 + 13 * 11},
      {'_', 129 + 13 * 9, 129 + 13 * 11},
      {200, 129 + 13 * 9, 129 + 13 * 11},
  };
  for (const Case& c : cases) {
    const BucketRange range = bucketFor(head, c.code);
    EXPECT_EQ(range.first, c.first) << "code " << c.code;
    EXPECT_EQ(range.last, c.last) << "code " << c.code;
  }
}

TEST(BucketFor, LargeStartsDoNotWrap) {
  std::vector<std::int16_t> starts(26, 30000);
  starts[0] = 2600;   // 13 * 2600 + 129 = 33,929, beyond 16 bits
  const IndexHeader head = headWith(32000, starts);
  EXPECT_EQ(bucketFor(head, 'A').first, 33929);
  EXPECT_EQ(bucketFor(head, 'A').last, 13 * 30000 + 116);
  EXPECT_EQ(bucketFor(head, 'Z').last, 13 * 32000 + 116);
}

TEST(BucketFor, NegativeStartsGivePositionsAtOrBelowZero) {
  std::vector<std::int16_t> starts(26, 0);
  starts[0] = -20;
  const IndexHeader head = headWith(-5, starts);
  EXPECT_LE(bucketFor(head, 'A').first, 0);
  EXPECT_EQ(bucketFor(head, 'Z').last, 13 * -5 + 116);
}

}  // namespace
}  // namespace vastor
