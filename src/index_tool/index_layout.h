// PATHLIST.IDX as this tool writes and reads it: a head of 128 bytes (the
// record count and the 26 letter starts as little-endian signed 16-bit
// values, then bytes the run never reads) and then 13-byte records (an 8-byte
// base name and a 3-byte extension, both padded with blanks, and a 16-bit
// value that the run reads and does not use).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vastor::index_tool {

constexpr std::size_t headSize = 128;
constexpr std::size_t headReadSize = 54;  // what the run reads of the head
constexpr std::size_t recordSize = 13;
constexpr std::size_t storedNameSize = 11;
constexpr int maxRecords = 32767;

struct IndexRecord {
  std::string storedName;  // base and extension as stored, 11 bytes
  int value = 0;           // the 16-bit value: the area a built index found it in
};

// The name the run sees: the base less trailing blanks, a full stop, the
// extension less trailing blanks.
std::string displayName(std::string_view storedName);

// The bytes of an index holding these records in this order. A letter's
// start is the number of records whose first byte lies below the letter.
std::string encodeIndex(const std::vector<IndexRecord>& records);

// What the run reads of a file's bytes: missing bytes read as zeros.
struct IndexContents {
  std::size_t length = 0;
  int count = 0;                 // as stored, maybe negative
  std::array<int, 27> starts{};  // starts[1] for A to starts[26] for Z
  // The records the count names that begin inside the file; a last one cut
  // short is filled with zeros, as the run reads it.
  std::vector<IndexRecord> records;
};

IndexContents readIndex(std::string_view bytes);

}  // namespace vastor::index_tool
