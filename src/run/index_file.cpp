/*
 * Loads the index head and turns its letter starts into the byte range searched for one name; the
 * head must be filled first.
 */
#include "run/index_file.h"

namespace vastor {
namespace {

std::int16_t littleEndian16(const char bytes[2]) {
  // A signed char of 128 or more would otherwise spread its sign over the high byte.
  auto low = static_cast<unsigned char>(bytes[0]);
  auto high = static_cast<unsigned char>(bytes[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::int32_t recordPosition(std::int32_t record) {
  return indexRecordSize * record + firstRecordPosition;
}

}  // namespace

IndexHeader loadIndexHead(RunContext& run) {
  IndexHeader head;
  char value[2];
  run.channels.readBytes(indexChannel, value, 2);
  head.recordCount = littleEndian16(value);
  for (int letter = 1; letter <= 26; ++letter) {
    run.channels.readBytes(indexChannel, value, 2);
    head.letterStarts[letter] = littleEndian16(value);
  }
  return head;
}

BucketRange bucketFor(const IndexHeader& head, int code) {
  const auto& starts = head.letterStarts;
  if (code < 'A') return {firstRecordPosition, recordPosition(starts[1])};
  if (code < 'Z') {
    // For 'B' with starts 10 and 12 the range is 259 to 272, records 10 and 11; equal starts put
    // last 13 below first, an empty range.
    int letter = code - 64;
    return {recordPosition(starts[letter]), recordPosition(starts[letter + 1]) - indexRecordSize};
  }
  return {recordPosition(starts[26]), recordPosition(head.recordCount) - indexRecordSize};
}

}  // namespace vastor
