/*
 * Turns index records into the bytes of an index file and back. Both directions share one pair of
 * helpers for little-endian 16-bit values. Reading takes input of any length: missing bytes count
 * as zeros, and records that would begin past the end are left out.
 */
#include "index_tool/index_layout.h"

#include <algorithm>

namespace vastor::index_tool {
namespace {

void putValue(std::string& bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

int valueAt(std::string_view bytes, std::size_t offset) {
  auto byteAt = [&](std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
  };
  // The cast through int16_t restores the sign: bytes FF FF give -1, not 65535.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(offset) | byteAt(offset + 1) << 8));
}

std::string_view trimTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

std::string displayName(std::string_view storedName) {
  std::string name(trimTrailingBlanks(storedName.substr(0, 8)));
  name += '.';
  name += trimTrailingBlanks(storedName.substr(std::min<std::size_t>(8, storedName.size()), 3));
  return name;
}

std::string encodeIndex(const std::vector<IndexRecord>& records) {
  std::string bytes(headSize, '\0');
  putValue(bytes, 0, static_cast<int>(records.size()));
  for (int letter = 1; letter <= 26; ++letter) {
    const auto below = std::count_if(records.begin(), records.end(), [&](const IndexRecord& r) {
      // 64 + letter is the letter's ASCII code. Names starting with A, A and C give 0 for A, 2 for
      // B and C, and 3 from D on.
      return static_cast<unsigned char>(r.storedName[0]) < 64 + letter;
    });
    putValue(bytes, 2 * static_cast<std::size_t>(letter), static_cast<int>(below));
  }
  for (const IndexRecord& record : records) {
    std::string entry = record.storedName;
    entry.resize(recordSize, '\0');
    putValue(entry, storedNameSize, record.value);
    bytes += entry;
  }
  return bytes;
}

IndexContents readIndex(std::string_view bytes) {
  IndexContents contents;
  contents.length = bytes.size();
  contents.count = valueAt(bytes, 0);
  for (int letter = 1; letter <= 26; ++letter)
    contents.starts[letter] = valueAt(bytes, 2 * static_cast<std::size_t>(letter));
  for (int number = 0; number < contents.count; ++number) {
    const std::size_t offset = headSize + recordSize * static_cast<std::size_t>(number);
    // With 150 bytes and a count of 5, records begin at 128 and 141; the next would begin at 154,
    // so the loop ends. The second has 9 bytes and is padded to 13.
    if (offset >= bytes.size()) break;
    std::string entry(bytes.substr(offset, recordSize));
    entry.resize(recordSize, '\0');
    contents.records.push_back({entry.substr(0, storedNameSize), valueAt(entry, storedNameSize)});
  }
  return contents;
}

}  // namespace vastor::index_tool
