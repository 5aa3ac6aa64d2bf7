// The scan codes are platform/pc_keys.h's, the same the escape-sequence
// decoder gives. A character that
// the layout made with Ctrl and Alt together (AltGr on most European
// layouts) is that character, not an Alt key.
#include "platform/console_keys.h"

#include <array>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace vastor {

namespace {

using pc::ScanSet;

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
    {vkUp, pc::up},         {vkDown, pc::down},     {vkRight, pc::right},
    {vkLeft, pc::left},     {vkHome, pc::home},     {vkEnd, pc::end},
    {vkInsert, pc::insert}, {vkDelete, pc::del},    {vkPrior, pc::pageUp},
    {vkNext, pc::pageDown},
};

bool altHeld(std::uint32_t state) {
  return (state & (ConsoleKey::leftAlt | ConsoleKey::rightAlt)) != 0;
}
bool ctrlHeld(std::uint32_t state) {
  return (state & (ConsoleKey::leftCtrl | ConsoleKey::rightCtrl)) != 0;
}
bool shiftHeld(std::uint32_t state) { return (state & ConsoleKey::shift) != 0; }

std::uint8_t scanFor(const ScanSet& scans, std::uint32_t state) {
  return scans.with(shiftHeld(state), ctrlHeld(state), altHeld(state));
}

const ScanSet* functionKeyScans(std::uint16_t virtualKey) {
  static constexpr std::array<ScanSet, 10> plainTen = {
      pc::functionKey(1), pc::functionKey(2), pc::functionKey(3), pc::functionKey(4),
      pc::functionKey(5), pc::functionKey(6), pc::functionKey(7), pc::functionKey(8),
      pc::functionKey(9), pc::functionKey(10)};
  if (virtualKey >= vkF1 && virtualKey <= vkF10) return &plainTen[virtualKey - vkF1];
  if (virtualKey == vkF11) return &pc::f11;
  if (virtualKey == vkF12) return &pc::f12;
  return nullptr;
}

// Alt with a letter, a digit, minus or equals: that key's scan code. The
// letter and digit keys' virtual-key codes are their characters in ASCII.
std::uint8_t altScanFor(std::uint16_t virtualKey) {
  const bool letter = virtualKey >= vkLetterA && virtualKey <= vkLetterZ;
  const bool digit = virtualKey >= vkDigit0 && virtualKey <= vkDigit9;
  if (letter || digit) return pc::altScanFor(static_cast<char>(virtualKey));
  if (virtualKey == vkOemMinus) return pc::altScanFor('-');
  if (virtualKey == vkOemPlus) return pc::altScanFor('=');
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
  if (key.virtualKey == vkTab && shiftHeld(state) && !alt && !ctrl) return extendedKey(pc::shiftTab, event);
  if (key.virtualKey == vkSnapshot && ctrl && !alt) return extendedKey(pc::ctrlPrintScreen, event);
  if (key.virtualKey == vkDigit2 && ctrl && !alt) return extendedKey(pc::ctrl2, event);
  if (alt && !(ctrl && key.character != 0)) {
    const std::uint8_t scan = altScanFor(key.virtualKey);
    return scan != 0 && extendedKey(scan, event);
  }
  if (key.virtualKey == vkBack && key.character == 0) return characterKey(8, event);
  return key.character != 0 && characterKey(key.character, event);
}

}  // namespace vastor
