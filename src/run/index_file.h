// PATHLIST.IDX, the board's index of file names: its head (the record count
// and where each initial letter's records start), the stretch of records
// searched for one name, and the reading of one record's name.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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
// A candidate's display name, held in place: millions are read in a run,
// and none needs more than 8 + 1 + 3 bytes.
struct CandidateName {
  std::array<char, 12> bytes;
  std::uint8_t length;
  std::string_view text() const { return {bytes.data(), length}; }
};

// The length of a fixed-width field of up to 8 bytes without its trailing
// blanks (the right trim). The field is taken as one little-endian word in
// which each blank becomes a zero byte: the bytes that count are those up to
// its highest byte that is not zero.
template <std::size_t width>
std::size_t trimmedLength(const char* field) {
  static_assert(width >= 1 && width <= 8);
  std::uint64_t word = 0;
  std::memcpy(&word, field, width);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const std::uint64_t unblanked = word ^ (0x2020202020202020u >> (64 - 8 * width));
  return static_cast<std::size_t>(64 - std::countl_zero(unblanked) + 7) / 8;
}

// The display name of the record at a 1-based position: trimmed name, ".",
// trimmed extension. Here to be inlined: the scan reads every candidate so.
inline CandidateName readCandidate(RunContext& run, std::int32_t position) {
  // The whole record in one read: the name, the extension and the 2-byte
  // value the run does not use.
  char record[indexRecordSize];
  run.channels.readBytesAt(indexChannel, position, record, indexRecordSize);
  // Both whole fields are copied at fixed sizes, the extension over the
  // name's trailing blanks.
  const std::size_t nameLength = trimmedLength<8>(record);
  const std::size_t extensionLength = trimmedLength<3>(record + 8);
  CandidateName shown;
  std::memcpy(shown.bytes.data(), record, 8);
  shown.bytes[nameLength] = '.';
  std::memcpy(shown.bytes.data() + nameLength + 1, record + 8, 3);
  shown.length = static_cast<std::uint8_t>(nameLength + 1 + extensionLength);
  return shown;
}

}  // namespace vastor
