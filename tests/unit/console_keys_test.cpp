// The Windows console's key reports as the PC's keys: the same scan codes as
// the terminal's escape sequences give, characters through code page 437,
// AltGr characters, Alt+numpad codes, and the reports that are no key.
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vastor {
namespace {

constexpr std::uint32_t shift = ConsoleKey::shift;
constexpr std::uint32_t ctrl = ConsoleKey::leftCtrl;
constexpr std::uint32_t alt = ConsoleKey::leftAlt;
// AltGr is reported as right Alt together with left Ctrl, so the pair has to be told from a plain
// Alt or Ctrl combination: with it, '@' on key 0x51 must come out as the character.
constexpr std::uint32_t altGr = ConsoleKey::rightAlt | ConsoleKey::leftCtrl;
// Marks the separate cursor pad. The numeric pad sends the same virtual keys without it.
constexpr std::uint32_t enhanced = ConsoleKey::enhanced;

KeyEvent character(std::uint8_t code) { return {KeyEvent::Kind::character, code}; }
KeyEvent extended(std::uint8_t scan) { return {KeyEvent::Kind::extended, scan}; }

// One report and the event it must give; the name goes into the failure message.
struct KeyCase {
  std::string name;
  ConsoleKey key;
  // Empty means that pcKeyFor must return false for this report.
  std::optional<KeyEvent> expected;
};

// Builds the report of a key going down. The cases for a key let go spell out ConsoleKey with
// false instead.
ConsoleKey down(std::uint16_t virtualKey, char16_t character, std::uint32_t state = 0) {
  return ConsoleKey{true, virtualKey, character, state};
}

// Runs one table through pcKeyFor. Function keys show the pattern of the modifiers: F1 is 59, with
// Shift 84, with Ctrl 94, with Alt 104, and Alt wins when several are held. F11 and F12 lie
// outside those runs, from 133 on.
TEST(ConsoleKeysTest, KeysGiveThePcKeyboardsEvents) {
  const KeyCase cases[] = {
      {"letter", down(0x41, u'a'), character('a')},
      {"capital", down(0x41, u'A', shift), character('A')},
      {"Enter", down(0x0D, u'\r'), character(13)},
      {"Esc", down(0x1B, 0x1B), character(27)},
      {"Backspace", down(0x08, u'\b'), character(8)},
      {"Tab", down(0x09, u'\t'), character(9)},
      {"Ctrl+C is a key", down(0x43, 3, ctrl), character(3)},
      {"Ctrl+Z", down(0x5A, 26, ctrl), character(26)},
      {"Ctrl+2", down(0x32, 0, ctrl), extended(3)},
      {"F1", down(0x70, 0), extended(59)},
      {"F10", down(0x79, 0), extended(68)},
      {"Shift+F1", down(0x70, 0, shift), extended(84)},
      {"Ctrl+F1", down(0x70, 0, ctrl), extended(94)},
      {"Alt+F1", down(0x70, 0, alt), extended(104)},
      {"Alt+F10", down(0x79, 0, alt), extended(113)},
      {"Alt wins over Ctrl and Shift", down(0x70, 0, alt | ctrl | shift), extended(104)},
      {"F11", down(0x7A, 0), extended(133)},
      {"F12", down(0x7B, 0), extended(134)},
      {"Shift+F12", down(0x7B, 0, shift), extended(136)},
      {"Ctrl+F11", down(0x7A, 0, ctrl), extended(137)},
      {"Alt+F12", down(0x7B, 0, alt), extended(140)},
      {"Alt+A", down(0x41, u'a', alt), extended(30)},
      {"Alt+M", down(0x4D, u'm', alt), extended(50)},
      {"Alt+Z", down(0x5A, u'z', alt), extended(44)},
      {"Alt+1", down(0x31, u'1', alt), extended(120)},
      {"Alt+9", down(0x39, u'9', alt), extended(128)},
      {"Alt+0", down(0x30, u'0', alt), extended(129)},
      {"Alt+minus", down(0xBD, u'-', alt), extended(130)},
      {"Alt+equals", down(0xBB, u'=', alt), extended(131)},
      {"Home", down(0x24, 0, enhanced), extended(71)},
      {"Up", down(0x26, 0, enhanced), extended(72)},
      {"PgUp", down(0x21, 0, enhanced), extended(73)},
      {"Left", down(0x25, 0, enhanced), extended(75)},
      {"Right", down(0x27, 0, enhanced), extended(77)},
      {"End", down(0x23, 0, enhanced), extended(79)},
      {"Down", down(0x28, 0, enhanced), extended(80)},
      {"PgDn", down(0x22, 0, enhanced), extended(81)},
      {"Ins", down(0x2D, 0, enhanced), extended(82)},
      {"Del", down(0x2E, 0, enhanced), extended(83)},
      {"the numeric pad's Home is its twin", down(0x24, 0), extended(71)},
      {"Shift+Up", down(0x26, 0, enhanced | shift), extended(72)},
      {"Ctrl+Left", down(0x25, 0, enhanced | ctrl), extended(115)},
      {"Ctrl+Right", down(0x27, 0, enhanced | ctrl), extended(116)},
      {"Ctrl+End", down(0x23, 0, enhanced | ctrl), extended(117)},
      {"Ctrl+PgDn", down(0x22, 0, enhanced | ctrl), extended(118)},
      {"Ctrl+Home", down(0x24, 0, enhanced | ctrl), extended(119)},
      {"Ctrl+PgUp", down(0x21, 0, enhanced | ctrl), extended(132)},
      {"Alt+End of the cursor pad", down(0x23, 0, enhanced | alt), extended(159)},
      {"Shift+Tab", down(0x09, u'\t', shift), extended(15)},
      {"Ctrl+PrtSc", down(0x2C, 0, ctrl), extended(114)},
      {"e acute through code page 437", down(0xDE, u'\u00e9'), character(130)},
      {"sharp s", down(0xDB, u'\u00df'), character(225)},
      {"a box line", down(0x00, u'\u2550'), character(205)},
      {"AltGr makes a character", down(0x51, u'@', altGr), character('@')},
      {"AltGr+E makes the euro sign, which code page 437 lacks", down(0x45, u'\u20ac', altGr),
       std::nullopt},
      {"a character outside code page 437", down(0x00, u'\u0416'), std::nullopt},
      {"half of a surrogate pair", down(0x00, u'\xd83d'), std::nullopt},
      {"Shift alone", down(0x10, 0, shift), std::nullopt},
      {"Ctrl alone", down(0x11, 0, ctrl), std::nullopt},
      {"Alt with a comma", down(0xBC, u',', alt), std::nullopt},
      {"a digit of an Alt+numpad code (NumLock on)", down(0x61, u'1', alt), std::nullopt},
      {"a digit of an Alt+numpad code (NumLock off)", down(0x23, 0, alt), std::nullopt},
      {"a key let go", ConsoleKey{false, 0x41, u'a', 0}, std::nullopt},
      {"Alt let go after a numpad code", ConsoleKey{false, 0x12, u'\u00e9', 0}, character(130)},
      {"Alt let go after a numpad code 1", ConsoleKey{false, 0x12, 1, 0}, character(1)},
      {"Alt let go alone", ConsoleKey{false, 0x12, 0, 0}, std::nullopt},
  };
  for (const KeyCase& test : cases) {
    // Declared inside the loop so that no case sees the event left by the one before it.
    KeyEvent event;
    const bool made = pcKeyFor(test.key, event);
    // A failed expectation does not stop the loop, so one run reports all the differing cases.
    EXPECT_EQ(made, test.expected.has_value()) << test.name;
    // Both conditions are needed: expected may be dereferenced only when it holds a value, and the
    // event is compared only when pcKeyFor reports that it made one. A mismatch between the two
    // has already failed above.
    if (made && test.expected) {
      // The comparison covers kind and code together. The code is widened to int so that the
      // message shows a number such as 71 and not the character 'G'.
      EXPECT_EQ(event, *test.expected) << test.name << ": code " << int{event.code};
    }
  }
}

}  // namespace
}  // namespace vastor
