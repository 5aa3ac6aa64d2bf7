// Bytes of PATHLIST.IDX: the head, then every initial's bucket walked as the
// scan walks it, as far as the file reaches and two records past its end,
// each candidate read. The head and the candidates must be what the bytes
// say, read here on their own (zeros past the end of the file); the only
// failure is a bucket that starts before the file (63).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "run/index_file.h"
#include "support/failure_of.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using fuzzing::require;

// `count` bytes from the 0-based offset, zeros past the end.
std::string bytesAt(std::string_view file, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    if (offset + static_cast<std::int64_t>(i) < static_cast<std::int64_t>(file.size()))
      bytes[i] = file[static_cast<std::size_t>(offset) + i];
  return bytes;
}

std::int16_t numberAt(std::string_view file, std::int64_t offset) {
  const std::string two = bytesAt(file, offset, 2);
  return static_cast<std::int16_t>(static_cast<unsigned char>(two[0]) |
                                   static_cast<unsigned char>(two[1]) << 8);
}

std::string withoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The name, a dot and the extension of the record at a 1-based position.
std::string displayNameAt(std::string_view file, std::int32_t position) {
  return withoutTrailingBlanks(bytesAt(file, position - 1, 8)) + "." +
         withoutTrailingBlanks(bytesAt(file, position + 7, 3));
}

void checkHead(const IndexHeader& head, std::string_view file) {
  require(head.recordCount == numberAt(file, 0), "the record count is the first number");
  for (int letter = 1; letter <= 26; ++letter)
    require(head.letterStarts[letter] == numberAt(file, 2 * letter), "a letter's start is read");
}

void walkBucket(RunContext& run, const IndexHeader& head, int code, std::string_view file) {
  const BucketRange range = bucketFor(head, code);
  const auto length = static_cast<std::int32_t>(file.size());
  const std::int32_t end = std::min(range.last, length + 2 * indexRecordSize);
  const int failure = testing::failureOf([&] {
    for (std::int32_t position = range.first; position <= end; position += indexRecordSize)
      require(readCandidate(run, position).text() == displayNameAt(file, position),
              "a candidate is the record's name as the file holds it");
  });
  require(failure == 0 || (failure == badRecordNumber && range.first <= 0),
          "only a bucket before the file fails");
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  testing::RunFixture fixture;
  RunContext& run = fixture.run;
  fixture.addFile("PATHLIST.IDX", std::string(file));
  run.channels.openChannel("PATHLIST.IDX", indexChannel, ChannelMode::binary);
  fuzzing::require(run.channels.channelLength(indexChannel) == static_cast<std::int32_t>(size),
                   "the length is the file's");
  if (size == 0) return 0;  // the missing-index notice
  const IndexHeader head = loadIndexHead(run);
  checkHead(head, file);
  // '@' stands for every code below 'A', 'Z' for every one from 'Z' up.
  for (int code = '@'; code <= 'Z'; ++code) walkBucket(run, head, code, file);
  return 0;
}
