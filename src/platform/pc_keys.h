// The PC enhanced keyboard's keys in one place: the scan codes each key gives
// plain and with Shift, Ctrl or Alt, which extended keys the key poll takes
// (the rest are dropped), and the character codes that are never typed text.
// The terminal's decoder, the Windows key mapping, the console's poll and the
// line editor all read them here: a new key is a row below, plus its action
// in the line editor (services/edit_line.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace vastor::pc {

// One key's scan codes: plain and with each modifier. When several are held,
// Alt wins over Ctrl and Ctrl over Shift, as the BIOS has it.
struct ScanSet {
  std::uint8_t plain, shift, ctrl, alt;

  constexpr std::uint8_t with(bool shiftHeld, bool ctrlHeld, bool altHeld) const {
    if (altHeld) return alt;
    if (ctrlHeld) return ctrl;
    if (shiftHeld) return shift;
    return plain;
  }
};

constexpr ScanSet up{72, 72, 141, 152}, down{80, 80, 145, 160};
constexpr ScanSet right{77, 77, 116, 157}, left{75, 75, 115, 155};
constexpr ScanSet home{71, 71, 119, 151}, end{79, 79, 117, 159};
constexpr ScanSet insert{82, 82, 146, 162}, del{83, 83, 147, 163};
constexpr ScanSet pageUp{73, 73, 132, 153}, pageDown{81, 81, 118, 161};

// F1 to F10; F11 and F12 came later and lie elsewhere.
constexpr ScanSet functionKey(int n) {
  return {static_cast<std::uint8_t>(58 + n), static_cast<std::uint8_t>(83 + n),
          static_cast<std::uint8_t>(93 + n), static_cast<std::uint8_t>(103 + n)};
}
constexpr ScanSet f11{133, 135, 137, 139}, f12{134, 136, 138, 140};

// Keys with one scan code of their own.
constexpr std::uint8_t ctrl2 = 3;  // Ctrl+2 (Ctrl+Space): the character code 0
constexpr std::uint8_t shiftTab = 15;
constexpr std::uint8_t ctrlPrintScreen = 114;

// The letter keys' scan codes, A to Z, which Alt with a letter gives.
constexpr std::array<std::uint8_t, 26> letterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                      31, 20, 22, 47, 17, 45, 21, 44};

// Alt with a letter (either case), a digit, minus or equals: that key's scan
// code; 0 for any other character.
constexpr std::uint8_t altScanFor(char c) {
  if (c >= 'a' && c <= 'z') return letterScans[static_cast<std::size_t>(c - 'a')];
  if (c >= 'A' && c <= 'Z') return letterScans[static_cast<std::size_t>(c - 'A')];
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

// The extended keys the key poll takes, as runs of scan codes. Every other
// extended key (Ctrl+Up, Alt+Backspace, the numeric pad's 5...) is dropped by
// the poll and does nothing in the line editor.
struct PolledKeys {
  std::uint8_t first, last;
  const char* keys;
};

constexpr PolledKeys polledKeys[] = {
    {ctrl2, ctrl2, "Ctrl+2"},
    {shiftTab, shiftTab, "Shift+Tab"},
    {16, 25, "Alt with Q W E R T Y U I O P"},
    {30, 38, "Alt with A S D F G H J K L"},
    {44, 50, "Alt with Z X C V B N M"},
    {59, 68, "F1 to F10"},
    {71, 73, "Home, Up, PgUp"},
    {75, 75, "Left"},
    {77, 77, "Right"},
    {79, 83, "End, Down, PgDn, Ins, Del"},
    {84, 113, "Shift, Ctrl, Alt with F1 to F10"},
    {ctrlPrintScreen, 119, "Ctrl with PrtSc, Left, Right, End, PgDn, Home"},
    {120, 131, "Alt with 1 to 9, 0, minus, equals"},
    {132, 132, "Ctrl+PgUp"},
    {133, 134, "F11, F12"},
    {135, 140, "Shift, Ctrl, Alt with F11, F12"},
};

constexpr bool isPolledKey(std::uint8_t scan) {
  for (const PolledKeys& run : polledKeys)
    if (scan >= run.first && scan <= run.last) return true;
  return false;
}

// A function key alone, F1 to F12: their labels are empty, so the line
// editor types nothing for them.
constexpr bool isPlainFunctionKey(std::uint8_t scan) {
  return (scan >= functionKey(1).plain && scan <= functionKey(10).plain) || scan == f11.plain ||
         scan == f12.plain;
}

// Character codes that are never text: on an enhanced keyboard 224 and 240
// mark an extended key (a character typed as either is dropped like an
// extended key of no use), and 253 is dropped too.
constexpr bool isNoCharacter(std::uint8_t code) {
  return code == 224 || code == 240 || code == 253;
}

}  // namespace vastor::pc
