// The edit line on its own: keys in, the line, the edit position and the
// insert setting out, and what each edit asks the echo to show.
#include "services/edit_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys.h"

namespace vastor {
namespace {

using namespace testing;  // the key sequences

struct Pressed {
  std::vector<Edit> edits;
  int beeps = 0;
};

// Each key as the editor feeds it when keys come one at a time: a stored
// character is placed on its own, an ignored key does nothing.
Pressed press(EditLine& line, const Keys& keys) {
  Pressed pressed;
  for (const KeyEvent& key : keys) {
    const EditKey action = classify(key);
    if (action == EditKey::ignore) continue;
    const Edit edit = action == EditKey::store ? line.place(Text(1, static_cast<char>(key.code)))
                                               : line.apply(action);
    pressed.edits.push_back(edit);
    if (edit.beep) ++pressed.beeps;
  }
  return pressed;
}

struct StateCase {
  const char* name;
  Keys keys;
  std::string text;
  std::size_t position;
  bool insertMode;
};

TEST(EditLine, KeysGiveLinePositionAndInsertMode) {
  const std::string blanks8(8, ' ');
  const std::vector<StateCase> cases = {
      {"overwrite at home", typed("abc") + home + typed("X"), "Xbc", 1, false},
      {"insert at home", typed("abc") + home + ins + typed("X"), "Xabc", 1, true},
      {"left switches insert off", typed("abc") + ins + left, "abc", 2, false},
      {"del keeps insert", typed("abc") + home + ins + del, "bc", 0, true},
      {"backspace keeps insert", typed("abc") + ins + backspace, "ab", 2, true},
      {"backspace at 0 takes the character under", typed("abc") + home + backspace, "bc", 0,
       false},
      {"backspace inside", typed("abc") + left + backspace, "ac", 1, false},
      {"right at the end adds a blank", typed("ab") + right, "ab ", 3, false},
      {"right inside only moves", typed("ab") + home + right, "ab", 1, false},
      {"right at the end in insert mode", typed("ab") + ins + right, "ab ", 3, false},
      {"tab to the next stop", typed("abc") + tab, "abc     ", 8, false},
      {"tab on a stop adds eight", typed("abcdefgh") + tab, "abcdefgh" + blanks8, 16, false},
      {"tab inserts and keeps insert", typed("ab") + home + ins + tab, blanks8 + "ab", 8, true},
      {"word left", typed("one, two") + ctrlLeft, "one, two", 5, false},
      {"word left twice", typed("one, two") + ctrlLeft + ctrlLeft, "one, two", 0, false},
      {"word right", typed("one, two") + home + ctrlRight, "one, two", 5, false},
      {"word right to the end", typed("one, two") + home + times(2, ctrlRight), "one, two", 8,
       false},
      {"end", typed("abc") + home + end, "abc", 3, false},
      {"erase to the end", typed("abcdef") + left + left + ctrlEnd, "abcd", 4, false},
      {"erase the line", typed("abc") + left + esc, "", 0, false},
      {"Ctrl+J switches insert off", typed("a") + ins + control('J'), "a", 1, false},
      {"Ctrl+T keeps insert", typed("a") + ins + control('T'), "a", 1, true},
      {"Ins twice", ins + ins, "", 0, false},
      {"refused key changes nothing", typed("ab") + ins + up, "ab", 2, true},
      {"ignored keys keep insert", typed("a") + ins + extended(59) + code(224), "a", 1, true},
      {"break switches insert off", typed("a") + ins + breakKey, "a", 1, false},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditLine line;
    press(line, c.keys);
    EXPECT_EQ(line.text(), c.text);
    EXPECT_EQ(line.position(), c.position);
    EXPECT_EQ(line.insertMode(), c.insertMode);
  }
}

// The echo rewrites from the first changed position; a move only places the
// cursor; a refusal only beeps.
TEST(EditLine, EditsTellTheEchoWhatChanged) {
  struct Case {
    const char* name;
    Keys before;
    Keys key;
    Edit::Show show;
    std::size_t from;
    bool beep;
  };
  const std::vector<Case> cases = {
      {"typed at the end", typed("ab"), typed("c"), Edit::Show::tail, 2, false},
      {"inserted inside", typed("abc") + left + ins, typed("x"), Edit::Show::tail, 2, false},
      {"backspace", typed("abc") + left, backspace, Edit::Show::tail, 1, false},
      {"del at the end", typed("abc"), del, Edit::Show::cursor, 0, false},
      {"erase the line", typed("abc"), esc, Edit::Show::tail, 0, false},
      {"erase to the end", typed("abc") + left, ctrlEnd, Edit::Show::tail, 2, false},
      {"move", typed("abc"), home, Edit::Show::cursor, 0, false},
      {"refused", typed("abc"), up, Edit::Show::nothing, 0, true},
      {"Ins", typed("abc"), ins, Edit::Show::nothing, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditLine line;
    press(line, c.before);
    const Pressed pressed = press(line, c.key);
    ASSERT_EQ(pressed.edits.size(), 1u);
    const Edit& edit = pressed.edits.front();
    EXPECT_EQ(edit.show, c.show);
    if (c.show == Edit::Show::tail) {
      EXPECT_EQ(edit.from, c.from);
    }
    EXPECT_EQ(edit.beep, c.beep);
  }
}

TEST(EditLine, PassingTheLimitRefusesTheWholeBatch) {
  EditLine line;
  EXPECT_FALSE(line.place(std::string(250, 'a')).beep);
  const Edit refused = line.place("bcdefg");  // 256
  EXPECT_TRUE(refused.beep);
  EXPECT_EQ(refused.show, Edit::Show::nothing);
  EXPECT_EQ(line.text(), std::string(250, 'a'));
  EXPECT_EQ(line.position(), 250u);
  EXPECT_FALSE(line.place("bcdef").beep);  // 255
  EXPECT_EQ(line.text().size(), EditLine::maxLength);
  // Written over, a full line does not grow.
  press(line, home);
  EXPECT_FALSE(line.place("xy").beep);
  EXPECT_EQ(line.text().substr(0, 3), "xya");
  EXPECT_EQ(press(line, end + right).beeps, 1);  // Right at the end adds a blank
}

// Every extended key: the ones with an edit action, the function keys alone
// (nothing), the poll's other keys (a beep) and the keys the poll drops
// (nothing).
TEST(EditKeys, EveryScanCodeHasItsAction) {
  const std::vector<std::pair<int, EditKey>> actions = {
      {71, EditKey::home},         {75, EditKey::left},       {77, EditKey::right},
      {79, EditKey::end},          {82, EditKey::toggleInsert}, {83, EditKey::deleteChar},
      {115, EditKey::wordLeft},    {116, EditKey::wordRight}, {117, EditKey::eraseToEnd}};
  // Shift+Tab with Alt and the top row of letters, Up and PgUp, Down and
  // PgDn, the modified function keys and Ctrl+PrtSc, and so on.
  auto refused = [](int scan) {
    const int runs[][2] = {{3, 3},    {15, 25},   {30, 38},   {44, 50},  {72, 73},
                           {80, 81},  {84, 114},  {118, 132}, {135, 140}};
    for (const auto& run : runs)
      if (scan >= run[0] && scan <= run[1]) return true;
    return false;
  };
  for (int scan = 0; scan < 256; ++scan) {
    EditKey expected = refused(scan) ? EditKey::refuse : EditKey::ignore;
    for (const auto& [code, action] : actions)
      if (code == scan) expected = action;
    EXPECT_EQ(classify({KeyEvent::Kind::extended, static_cast<std::uint8_t>(scan)}), expected)
        << "scan " << scan;
  }
}

}  // namespace
}  // namespace vastor
