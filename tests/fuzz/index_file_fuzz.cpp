// Bytes of PATHLIST.IDX: the head, then every initial's bucket walked as the
// scan walks it, as far as the file reaches and two records past its end,
// each candidate read. A candidate is a display name of at most 12 bytes;
// the only failure is a bucket that starts before the file (63).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "run/index_file.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using fuzzing::require;

constexpr int badRecordNumber = 63;

void walkBucket(RunContext& run, const IndexHeader& head, int code, std::int32_t length) {
  const BucketRange range = bucketFor(head, code);
  const std::int32_t end = std::min(range.last, length + 2 * indexRecordSize);
  try {
    for (std::int32_t position = range.first; position <= end; position += indexRecordSize) {
      const Text candidate = readCandidate(run, position);
      require(candidate.size() >= 1 && candidate.size() <= 12, "a candidate is 1 to 12 bytes");
    }
  } catch (const Failure& failure) {
    require(fuzzing::failureNumber(failure) == badRecordNumber && range.first <= 0,
            "only a bucket before the file fails");
  }
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  testing::RunFixture fixture;
  RunContext& run = fixture.run;
  fixture.addFile("PATHLIST.IDX", std::string(reinterpret_cast<const char*>(data), size));
  run.channels.openChannel("PATHLIST.IDX", indexChannel, ChannelMode::binary);
  const std::int32_t length = run.channels.channelLength(indexChannel);
  fuzzing::require(length == static_cast<std::int32_t>(size), "the length is the file's");
  if (length == 0) return 0;  // the missing-index notice
  const IndexHeader head = loadIndexHead(run);
  // '@' stands for every code below 'A', 'Z' for every one from 'Z' up.
  for (int code = '@'; code <= 'Z'; ++code) walkBucket(run, head, code, length);
  return 0;
}
