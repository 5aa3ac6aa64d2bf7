// The scan codes are the PC enhanced keyboard's, as the escape-sequence
// decoder has them: Alt wins over Ctrl, Ctrl over Shift. A character that
// the layout made with Ctrl and Alt together (AltGr on most European
// layouts) is that character, not an Alt key.
#include "platform/console_keys.h"

#include <array>

#include "platform/cp437.h"

namespace vastor {

namespace {

struct ScanSet {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ScanSet functionKey(int n) {  // F1 to F10
  return {static_cast<std::uint8_t>(58 + n), static_cast<std::uint8_t>(83 + n),
          static_cast<std::uint8_t>(93 + n), static_cast<std::uint8_t>(103 + n)};
}

// Windows' virtual-key codes.
enum VirtualKey : std::uint16_t {
  vkBack = 0x08, vkTab = 0x09, vkMenu = 0x12,
  vkPrior = 0x21, vkNext = 0x22, vkEnd = 0x23, vkHome = 0x24,
  vkLeft = 0x25, vkUp = 0x26, vkRight = 0x27, vkDown = 0x28,
  vkSnapshot = 0x2C, vkInsert = 0x2D, vkDelete = 0x2E,
  vkDigit0 = 0x30, vkDigit2 = 0x32, vkDigit9 = 0x39, vkLetterA = 0x41, vkLetterZ = 0x5A,
  vkNumpad0 = 0x60, vkNumpad9 = 0x69, vkF1 = 0x70, vkF10 = 0x79, vkF11 = 0x7A, vkF12 = 0x7B,
  vkOemPlus = 0xBB, vkOemMinus = 0xBD,
};

struct NavigationKey {
  std::uint16_t virtualKey;
  ScanSet scans;
};

constexpr NavigationKey navigationKeys[] = {
    {vkUp, {72, 72, 141, 152}},     {vkDown, {80, 80, 145, 160}},
    {vkRight, {77, 77, 116, 157}},  {vkLeft, {75, 75, 115, 155}},
    {vkHome, {71, 71, 119, 151}},   {vkEnd, {79, 79, 117, 159}},
    {vkInsert, {82, 82, 146, 162}}, {vkDelete, {83, 83, 147, 163}},
    {vkPrior, {73, 73, 132, 153}},  {vkNext, {81, 81, 118, 161}},
};

constexpr ScanSet f11{133, 135, 137, 139}, f12{134, 136, 138, 140};

// The letter keys' scan codes, A to Z.
constexpr std::array<std::uint8_t, 26> letterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                      31, 20, 22, 47, 17, 45, 21, 44};

bool altHeld(std::uint32_t state) {
  return (state & (ConsoleKey::leftAlt | ConsoleKey::rightAlt)) != 0;
}
bool ctrlHeld(std::uint32_t state) {
  return (state & (ConsoleKey::leftCtrl | ConsoleKey::rightCtrl)) != 0;
}
bool shiftHeld(std::uint32_t state) { return (state & ConsoleKey::shift) != 0; }

std::uint8_t scanFor(const ScanSet& scans, std::uint32_t state) {
  if (altHeld(state)) return scans.alt;
  if (ctrlHeld(state)) return scans.ctrl;
  if (shiftHeld(state)) return scans.shift;
  return scans.plain;
}

const ScanSet* functionKeyScans(std::uint16_t virtualKey) {
  static constexpr std::array<ScanSet, 10> plainTen = {
      functionKey(1), functionKey(2), functionKey(3), functionKey(4), functionKey(5),
      functionKey(6), functionKey(7), functionKey(8), functionKey(9), functionKey(10)};
  if (virtualKey >= vkF1 && virtualKey <= vkF10) return &plainTen[virtualKey - vkF1];
  if (virtualKey == vkF11) return &f11;
  if (virtualKey == vkF12) return &f12;
  return nullptr;
}

// Alt with a letter, a digit, minus or equals: that key's scan code.
std::uint8_t altScanFor(std::uint16_t virtualKey) {
  if (virtualKey >= vkLetterA && virtualKey <= vkLetterZ) return letterScans[virtualKey - vkLetterA];
  if (virtualKey > vkDigit0 && virtualKey <= vkDigit9)
    return static_cast<std::uint8_t>(120 + (virtualKey - vkDigit0 - 1));
  if (virtualKey == vkDigit0) return 129;
  if (virtualKey == vkOemMinus) return 130;
  if (virtualKey == vkOemPlus) return 131;
  return 0;
}

// The numeric pad's keys without the enhanced flag (NumLock off, they
// report the cursor keys' codes) and its digits (NumLock on).
bool isNumericPadKey(const ConsoleKey& key) {
  if (key.virtualKey >= vkNumpad0 && key.virtualKey <= vkNumpad9) return true;
  if ((key.controlState & ConsoleKey::enhanced) != 0) return false;
  for (const NavigationKey& navigation : navigationKeys)
    if (navigation.virtualKey == key.virtualKey) return true;
  return false;
}

// A character the layout made: its code page 437 byte; the control codes
// (Ctrl with a letter, Enter, Esc, Backspace, Tab) are bytes as they are.
bool characterKey(char16_t character, KeyEvent& event) {
  int code = -1;
  if (character < 32 || character == 127) {
    code = character;
  } else {
    code = cp437FromUnicode(character);
  }
  if (code <= 0) return false;
  event = KeyEvent{KeyEvent::Kind::character, static_cast<std::uint8_t>(code)};
  return true;
}

bool extendedKey(std::uint8_t scan, KeyEvent& event) {
  event = KeyEvent{KeyEvent::Kind::extended, scan};
  return true;
}

}  // namespace

bool pcKeyFor(const ConsoleKey& key, KeyEvent& event) {
  const std::uint32_t state = key.controlState;
  // An Alt+numpad code arrives as the character of Alt's release.
  if (!key.keyDown) return key.virtualKey == vkMenu && key.character != 0 &&
                          characterKey(key.character, event);
  const bool alt = altHeld(state);
  const bool ctrl = ctrlHeld(state);
  if (alt && !ctrl && isNumericPadKey(key)) return false;  // a digit of an Alt+numpad code

  for (const NavigationKey& navigation : navigationKeys)
    if (navigation.virtualKey == key.virtualKey) return extendedKey(scanFor(navigation.scans, state), event);
  if (const ScanSet* scans = functionKeyScans(key.virtualKey))
    return extendedKey(scanFor(*scans, state), event);
  if (key.virtualKey == vkTab && shiftHeld(state) && !alt && !ctrl) return extendedKey(15, event);
  if (key.virtualKey == vkSnapshot && ctrl && !alt) return extendedKey(114, event);
  if (key.virtualKey == vkDigit2 && ctrl && !alt) return extendedKey(3, event);
  if (alt && !(ctrl && key.character != 0)) {
    const std::uint8_t scan = altScanFor(key.virtualKey);
    return scan != 0 && extendedKey(scan, event);
  }
  if (key.virtualKey == vkBack && key.character == 0) return characterKey(8, event);
  return key.character != 0 && characterKey(key.character, event);
}

}  // namespace vastor
