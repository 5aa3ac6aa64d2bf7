// Writes PATHLIST.IDX bytes for tests from a list of display names such as
// "PKZ110.EXE" or "README": the names are stored in the order given (a test
// that wants a sorted index gives them sorted), and each letter's start is
// the first record whose name begins with that letter or a later one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vastor::testing {

inline void putLittleEndian16(std::string& bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline std::string indexRecord(const std::string& displayName) {
  std::size_t dot = displayName.find('.');
  std::string base = displayName.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : displayName.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension + std::string(2, '\0');
}

inline std::string buildIndex(const std::vector<std::string>& names) {
  std::string bytes(128, '\0');
  putLittleEndian16(bytes, 0, static_cast<int>(names.size()));
  for (int letter = 0; letter < 26; ++letter) {
    std::size_t first = 0;
    while (first < names.size() && static_cast<unsigned char>(names[first][0]) < 'A' + letter)
      ++first;
    putLittleEndian16(bytes, 2 + 2 * static_cast<std::size_t>(letter), static_cast<int>(first));
  }
  for (const std::string& name : names) bytes += indexRecord(name);
  return bytes;
}

}  // namespace vastor::testing
