// Key sequences for the line editor's tests: typed text, control characters,
// extended keys by scan code, and the editing keys by name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vastor::testing {

using Keys = std::vector<KeyEvent>;

// The left operand is taken by value, so both arguments stay unchanged and sequences chain, as in
// typed("ab") + enter. Code outside this namespace must name this operator in a using declaration,
// because argument lookup on a std::vector of KeyEvent does not search here.
inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Keys typed(std::string_view characters) {
  Keys keys;
  // One event per byte, not per letter: a character of two bytes in UTF-8 gives two events.
  for (char c : characters)
    keys.push_back({KeyEvent::Kind::character, static_cast<std::uint8_t>(c)});
  return keys;
}

inline Keys code(std::uint8_t value) { return {{KeyEvent::Kind::character, value}}; }
// Keeping the low five bits turns 'M' (0x4D) into 13; 'm' gives 13 as well.
inline Keys control(char letter) { return code(static_cast<std::uint8_t>(letter & 0x1F)); }
inline Keys extended(std::uint8_t scan) { return {{KeyEvent::Kind::extended, scan}}; }

// A count of zero or less gives an empty sequence.
inline Keys times(int count, const Keys& keys) {
  Keys all;
  for (int i = 0; i < count; ++i) all = all + keys;
  return all;
}

inline const Keys enter = control('M');
inline const Keys backspace = control('H');
inline const Keys tab = control('I');
inline const Keys esc = code(27);
inline const Keys home = extended(71);
inline const Keys up = extended(72);
inline const Keys left = extended(75);
inline const Keys right = extended(77);
inline const Keys end = extended(79);
inline const Keys ins = extended(82);
inline const Keys del = extended(83);
inline const Keys ctrlLeft = extended(115);
inline const Keys ctrlRight = extended(116);
inline const Keys ctrlEnd = extended(117);
inline const Keys breakKey = {{KeyEvent::Kind::breakKey, 0}};

}  // namespace vastor::testing
