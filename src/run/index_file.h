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
// and none needs more than 8 + 1 + 3 bytes. It is stored as two whole words,
// so that whatever reads it later finds each word in one store rather than
// waiting for several narrower ones to be put together.
struct CandidateName {
  std::array<char, 16> bytes;
  std::uint8_t length;
  bool plain;  // no byte below 32, which could act on the console
  std::string_view text() const { return {bytes.data(), length}; }
};

namespace indexwords {

// Eight bytes as a little-endian word, and back.
inline std::uint64_t load(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}
inline void store(char* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, 8);
}

// The low n bytes of a word set (n from 0 to 8).
constexpr std::uint64_t lowBytes(std::size_t n) {
  return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}
constexpr std::uint64_t blanks = 0x2020202020202020u;

// The length of a field of `width` bytes, held in a word's low bytes,
// without its trailing blanks (the right trim): the bytes that count are
// those up to the highest that is not a blank.
inline std::size_t trimmedLength(std::uint64_t field, std::size_t width) {
  const std::uint64_t unblanked = field ^ (blanks & lowBytes(width));
  return static_cast<std::size_t>(64 - std::countl_zero(unblanked) + 7) / 8;
}

// Whether one of a word's low n bytes is below 32. The others are taken as
// blanks; with a limit of 32 the borrow test is exact for whether one is.
inline bool holdsControl(std::uint64_t word, std::size_t n) {
  const std::uint64_t kept = (word & lowBytes(n)) | (blanks & ~lowBytes(n));
  return ((kept - blanks) & ~kept & 0x8080808080808080u) != 0;
}

}  // namespace indexwords

// The display name of the record at a 1-based position: trimmed name, ".",
// trimmed extension. Here to be inlined: the scan reads every candidate so.
inline CandidateName readCandidate(RunContext& run, std::int32_t position) {
  using namespace indexwords;
  // The whole record in one read: the name, the extension and the 2-byte
  // value the run does not use.
  char record[indexRecordSize];
  run.channels.readBytesAt(indexChannel, position, record, indexRecordSize);
  // The name as one word; the extension's three bytes each alone, so that
  // every load finds its bytes in a single store of the copy.
  const std::uint64_t name = load(record);
  const auto byteAt = [&record](std::size_t at) {
    return std::uint64_t{static_cast<unsigned char>(record[at])};
  };
  const std::uint64_t extension = byteAt(8) | byteAt(9) << 8 | byteAt(10) << 16;
  const std::size_t nameLength = trimmedLength(name, 8);
  const std::size_t extensionLength = trimmedLength(extension, 3);
  // The full stop and the whole extension field go in after the trimmed
  // name, across the two words where the name is long.
  const std::uint64_t dotted = std::uint64_t{'.'} | (extension << 8);
  const std::uint64_t low =
      (name & lowBytes(nameLength)) | (nameLength < 8 ? dotted << (8 * nameLength) : 0);
  const std::uint64_t high = nameLength > 0 ? dotted >> (64 - 8 * nameLength) : 0;
  CandidateName shown;
  store(shown.bytes.data(), low);
  store(shown.bytes.data() + 8, high);
  shown.length = static_cast<std::uint8_t>(nameLength + 1 + extensionLength);
  shown.plain = !holdsControl(name, nameLength) && !holdsControl(extension, extensionLength);
  return shown;
}

}  // namespace vastor
