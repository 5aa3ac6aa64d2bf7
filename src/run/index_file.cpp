#include "run/index_file.h"

#include <cstring>

namespace vastor {
namespace {

std::int16_t littleEndian16(const char bytes[2]) {
  auto low = static_cast<unsigned char>(bytes[0]);
  auto high = static_cast<unsigned char>(bytes[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// The length of a fixed-width field without its trailing blanks (the right trim).
std::size_t trimmedLength(const char* field, std::size_t width) {
  while (width > 0 && field[width - 1] == ' ') --width;
  return width;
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
    int letter = code - 64;
    return {recordPosition(starts[letter]), recordPosition(starts[letter + 1]) - indexRecordSize};
  }
  return {recordPosition(starts[26]), recordPosition(head.recordCount) - indexRecordSize};
}

Text readCandidate(RunContext& run, std::int32_t position) {
  // The whole record in one read: the name, the extension and the 2-byte
  // value the run does not use.
  char record[indexRecordSize];
  run.channels.readBytesAt(indexChannel, position, record, indexRecordSize);
  // The display name: name, full stop, extension. Fixed-size copies into a
  // buffer with room for both whole fields, then one string of the length.
  const std::size_t nameLength = trimmedLength(record, 8);
  const std::size_t extensionLength = trimmedLength(record + 8, 3);
  char shown[8 + 1 + 3];
  std::memcpy(shown, record, 8);
  shown[nameLength] = '.';
  std::memcpy(shown + nameLength + 1, record + 8, 3);
  return Text(shown, nameLength + 1 + extensionLength);
}

}  // namespace vastor
