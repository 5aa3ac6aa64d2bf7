// The keys a Windows console reports (a virtual-key code, the character the
// layout made of it, and the modifier keys' state) as the PC keyboard's key
// events, with the same scan codes as the terminal's escape sequences give.
// Pure, so that the table is tested on every system.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace vastor {

// What a console's KEY_EVENT_RECORD says of one key, in Windows' own codes.
struct ConsoleKey {
  bool keyDown = true;
  std::uint16_t virtualKey = 0;
  char16_t character = 0;          // UTF-16; 0 when the key makes none
  std::uint32_t controlState = 0;  // Windows' dwControlKeyState bits

  // The bits of controlState and the virtual keys the table knows.
  static constexpr std::uint32_t rightAlt = 0x0001, leftAlt = 0x0002;
  static constexpr std::uint32_t rightCtrl = 0x0004, leftCtrl = 0x0008;
  static constexpr std::uint32_t shift = 0x0010, enhanced = 0x0100;
};

// The key event a key stands for; false for a key the PC's keyboard gives
// nothing for (a modifier alone, a key released, a character that code
// page 437 lacks, a digit of an Alt+numpad code while it is typed).
bool pcKeyFor(const ConsoleKey& key, KeyEvent& event);

}  // namespace vastor
