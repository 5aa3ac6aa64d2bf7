/*
 * Drives the line editor and the prompted question built on it with scripted keys or redirected
 * bytes, and checks the line or answers they yield and what the screen, the output stream and the
 * display's cursor show. A rig wires one console, one field reader and one prompt to fakes. The
 * tests either call the editor alone, to see the raw line and where editing left the cursor, or
 * ask a whole question and then read its answers as fields. Keys are queued before the call that
 * consumes them, so a script has to hold its own Enter or break key. Breaks and input failures
 * come back as exceptions.
 */
#include "services/prompted_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/keys.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

using namespace std::string_literals;
using testing::FakeFileSystem;
using testing::FakeKeyboard;
using namespace testing;  // the key sequences
using testing::MemoryInput;
using testing::MemoryOutput;

// The text is 33 characters long, and "? " makes 35. The column below and the wrap tests rest on
// that: 80 - 35 leaves 45 answer characters on the first row. Another wording means new numbers in
// those tests.
constexpr std::string_view question = "Do you want to abort this process";
// The question and "? " fill columns 1 to 35; the answer starts in column 36.
constexpr int answerColumn = 36;

std::string questionWith(std::string_view answer) {
  return std::string(question) + "? " + std::string(answer);
}

std::string withoutTrailingBlanks(std::string text) {
  // On a text of blanks alone, or an empty one, find_last_not_of gives npos. Adding 1 wraps that
  // to 0, so the erase clears the whole string.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// Table cases are told apart by their names, in test names and in failures.
template <class Case>
  requires requires(const Case& c) { c.name; }
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The requires
// clause limits it to types with a `name`, so other types keep their usual printing.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest accepts only letters, digits and underscores here, and no name twice within one
  // instantiation. Case names therefore have no blanks or dashes.
  return info.param.name;
}

// ---- the console around the editor ----

// Records what the editor asks of the display's cursor.
class CursorDisplay final : public Display {
 public:
  // One request to show the cursor. The defaulted comparison lets a test compare the whole
  // recorded sequence, order included, in one expectation.
  struct Shown {
    int row;
    int column;
    bool insertMode;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::vector<Shown> shown;
  // Counts the requests to hide the cursor. A test can hold it against the size of `shown` to see
  // that each wait took its cursor away again.
  int hidden = 0;

  void present(const ScreenFrame&) override {}
  void showCursor(int row, int column, bool insertMode) override {
    shown.push_back({row, column, insertMode});
  }
  void hideCursor() override { ++hidden; }
  void placeCursor(int, int) override {}
  void writeThrough(std::string_view) override {}
  void redraw() override {}
  void suspend() override {}
  void resume() override {}
  void finish(bool) override {}
};

// What a test may vary about its console. Tests name only the fields they change, and designated
// initializers must follow the declaration order, so moving a field here can break those calls.
struct RigOptions {
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::string input = {};
  int startRow = 1;
  // Null by default, which lets the screen model's changes add up for the bell count. A test that
  // gives a display must keep it alive longer than the rig.
  Display* display = nullptr;
};

// Hands over addresses, not copies, of the keyboard and the streams. The caller must therefore
// keep all three alive as long as the console uses them.
ConsoleParts partsFor(const RigOptions& options, FakeKeyboard& keyboard, MemoryInput& input,
                      MemoryOutput& output) {
  ConsoleParts parts;
  parts.inputIsConsole = options.inputIsConsole;
  parts.outputIsConsole = options.outputIsConsole;
  parts.keyboard = &keyboard;
  parts.display = options.display;
  parts.input = &input;
  parts.output = &output;
  parts.startRow = options.startRow;
  return parts;
}

// Everything one case needs, built afresh for each, so that the insert state, label row, cursor
// and queued keys of one case cannot reach another.
struct Rig {
  explicit Rig(const RigOptions& options = {})
      : input(options.input),
        console(partsFor(options, keyboard, input, output)),
        prompted(console, fields) {}

  // The abort question with one answer, read as the run reads it.
  Text ask(const Keys& keys) {
    // The keys go in first because promptedInput reads them before it returns. The field reads
    // that follow only pick up the answer it has already accepted. The count of 1 makes a line
    // with two answers one that is asked again.
    press(keys);
    prompted.promptedInput(question, {}, 1);
    Text answer;
    fields.readTextField(answer);
    fields.endFieldInput();
    return answer;
  }

  // The editor alone, after the question has been shown.
  Text edit(const Keys& keys) {
    // Writing the question first puts the cursor at the answer column, as a real prompt would.
    // editLine itself writes no line end after Enter, so the cursor is still where the last key
    // left it, which the echo tests rely on.
    press(keys);
    console.output().putScreenText(std::string(question) + "? ");
    return prompted.editLine();
  }

  void press(const Keys& keys) {
    for (const KeyEvent& key : keys) keyboard.press(key);
  }

  // A screen row less its trailing blanks.
  std::string row(int number) { return withoutTrailingBlanks(console.screen().rowText(number)); }
  // Row first, then column, both counted from 1. The column may be 81 when a line has just filled
  // its row and the move to the next row is still pending.
  std::pair<int, int> cursor() {
    return {console.screen().cursorRow(), console.screen().cursorColumn()};
  }
  // Without a display no frame takes the model's changes, so they add up.
  int bells() { return console.editing().screen().takeChanges().bells; }

  // Members are built in the order declared, whatever the constructor's list says. The channels
  // need the files, the fields need the channels, the console needs the keyboard and streams, and
  // the prompt needs both console and fields, so this order must stay.
  FakeKeyboard keyboard;
  MemoryInput input;
  MemoryOutput output;
  FakeFileSystem files;
  FileChannels channels{files};
  FieldInput fields{channels};
  Console console;
  PromptedInput prompted;
};

// ---- the editing keys ----

struct LineCase {
  const char* name;
  Keys keys;  // before the Enter that ends every case
  std::string line;
};

class EditingKeys : public ::testing::TestWithParam<LineCase> {};

// Enter is added here, so no case lists it. Trailing blanks are cut from both sides of the row
// comparison, because a line may itself end in a blank, such as "y " after Right at the end.
TEST_P(EditingKeys, GiveTheLineAndNeverBeep) {
  Rig rig;
  EXPECT_EQ(rig.edit(GetParam().keys + enter), GetParam().line);
  EXPECT_EQ(rig.bells(), 0);
  // The echo shows what the editor holds.
  EXPECT_EQ(rig.row(1), withoutTrailingBlanks(questionWith(GetParam().line)));
}

// Many cases type a marker to reveal the position or the insert mode. In CtrlLeftToWordStart two
// jumps back from the end of "ab cd, ef" pass "ef" and stop at "cd", so an inserted X gives "ab
// Xcd, ef". ControlAliases goes home and inserts x for "xabc", goes to the end and one left,
// deletes the b before the position for "xac", then moves right and adds y for "xacy".
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, EditingKeys,
    ::testing::Values(
        LineCase{"Typed", typed("abc"), "abc"},
        LineCase{"EnterAlone", {}, ""},
        LineCase{"BackspaceDeletesBefore", typed("abc") + left + backspace, "ac"},
        LineCase{"BackspaceAtStartDeletesUnder", typed("abc") + home + backspace, "bc"},
        LineCase{"BackspaceOnEmptyLine", backspace + typed("a"), "a"},
        LineCase{"DelUnderPosition", typed("abc") + home + right + del, "ac"},
        LineCase{"DelAtEndDoesNothing", typed("abc") + del, "abc"},
        LineCase{"LeftStopsAtStart", typed("ab") + left + left + left + typed("x"), "xb"},
        LineCase{"RightInsideMoves", typed("abc") + home + right + typed("x"), "axc"},
        LineCase{"RightAtEndAddsBlank", typed("y") + right, "y "},
        LineCase{"HomeThenType", typed("abc") + home + typed("x"), "xbc"},
        LineCase{"HomeInsThenType", typed("abc") + home + ins + typed("x"), "xabc"},
        LineCase{"InsHomeThenType", typed("abc") + ins + home + typed("x"), "xbc"},
        LineCase{"EndAfterHome", typed("abc") + home + end + typed("d"), "abcd"},
        LineCase{"OverwriteRunsPastEnd", typed("abc") + left + typed("xyz"), "abxyz"},
        LineCase{"CtrlLeftToWordStart", typed("ab cd, ef") + ctrlLeft + ctrlLeft + ins + typed("X"),
                 "ab Xcd, ef"},
        LineCase{"CtrlLeftFromInsideWord", typed("ab cd") + left + ctrlLeft + ins + typed("X"),
                 "ab Xcd"},
        LineCase{"CtrlLeftAtStartStays", typed("ab") + home + ctrlLeft + typed("X"), "Xb"},
        LineCase{"CtrlRightToNextWord", typed("ab cd, ef") + home + ctrlRight + ctrlRight + ins +
                                            typed("X"),
                 "ab cd, Xef"},
        LineCase{"CtrlRightPastLastWordToEnd", typed("ab cd") + home + times(3, ctrlRight) +
                                                   typed("X"),
                 "ab cdX"},
        LineCase{"CtrlBAndCtrlF", typed("ab cd") + control('B') + control('B') + control('F') +
                                      ins + typed("X"),
                 "ab Xcd"},
        LineCase{"CtrlEndErasesToEnd", typed("abcdef") + times(3, left) + ctrlEnd, "abc"},
        LineCase{"CtrlEErasesToEnd", typed("abcdef") + times(3, left) + control('E') + typed("x"),
                 "abcx"},
        LineCase{"EscErasesLine", typed("abc") + left + esc + typed("x"), "x"},
        LineCase{"CtrlUErasesLine", typed("abc") + control('U') + typed("x"), "x"},
        LineCase{"TabAtStart", tab + typed("c"), blanks(8) + "c"},
        LineCase{"TabToNextStop", typed("ab") + tab + typed("c"), "ab" + blanks(6) + "c"},
        LineCase{"TabOnAStopAddsEight", typed("abcdefgh") + tab + typed("c"),
                 "abcdefgh" + blanks(8) + "c"},
        LineCase{"TabOverwrites", typed("abcdefghij") + home + tab, blanks(8) + "ij"},
        LineCase{"TabInsertsAndKeepsInsert", typed("abc") + home + ins + tab + typed("x"),
                 blanks(8) + "xabc"},
        LineCase{"BackspaceAndDelKeepInsert", typed("abc") + home + ins + del + typed("x"),
                 "xbc"},
        LineCase{"CtrlTKeepsInsert", typed("abc") + home + ins + control('T') + control('T') +
                                         typed("x"),
                 "xabc"},
        LineCase{"LeftSwitchesInsertOff", typed("abc") + ins + left + typed("x"), "abx"},
        LineCase{"CtrlJSwitchesInsertOff", typed("abc") + home + ins + control('J') + typed("x"),
                 "xbc"},
        LineCase{"InsTwiceIsOff", typed("abc") + home + ins + ins + typed("x"), "xbc"},
        LineCase{"ControlAliases", typed("abc") + control('K') + control('R') + typed("x") +
                                       control('N') + control(']') + control('H') +
                                       control('\\') + typed("y"),
                 "xacy"},
        LineCase{"StoredControlCharacters",
                 code(1) + code(4) + code(15) + code(16) + code(17) + code(19) + code(22) +
                     code(23) + code(24) + code(25) + code(26),
                 "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A"},
        LineCase{"HighBytesStored", code(128) + code(225) + code(255) + code(127),
                 "\x80\xE1\xFF\x7F"},
        LineCase{"IgnoredKeys", typed("a") + code(253) + code(224) + code(240) + extended(59) +
                                    extended(68) + extended(133) + extended(134) +
                                    extended(1) + typed("b"),
                 "ab"}),
    caseName<LineCase>);

struct RefusedCase {
  const char* name;
  Keys key;
};

class RefusedKeys : public ::testing::TestWithParam<RefusedCase> {};

// The "c" typed after the refused key shows that neither the text nor the position changed: "ab",
// refusal, "c" must give "abc". Exactly one bell is expected for one key.
TEST_P(RefusedKeys, BeepAndLeaveTheLine) {
  Rig rig;
  EXPECT_EQ(rig.edit(typed("ab") + GetParam().key + typed("c") + enter), "abc");
  EXPECT_EQ(rig.bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    PromptedInput, RefusedKeys,
    ::testing::Values(RefusedCase{"Up", up}, RefusedCase{"Down", extended(80)},
                      RefusedCase{"PgUp", extended(73)}, RefusedCase{"PgDn", extended(81)},
                      RefusedCase{"CtrlHome", extended(119)},
                      RefusedCase{"CtrlPgUp", extended(132)},
                      RefusedCase{"CtrlPgDn", extended(118)},
                      RefusedCase{"ShiftTab", extended(15)},
                      RefusedCase{"CtrlPrtSc", extended(114)}, RefusedCase{"Ctrl2", extended(3)},
                      RefusedCase{"AltQ", extended(16)}, RefusedCase{"AltP", extended(25)},
                      RefusedCase{"AltA", extended(30)}, RefusedCase{"AltL", extended(38)},
                      RefusedCase{"AltZ", extended(44)}, RefusedCase{"AltM", extended(50)},
                      RefusedCase{"Alt1", extended(120)}, RefusedCase{"AltEquals", extended(131)},
                      RefusedCase{"ShiftF1", extended(84)}, RefusedCase{"AltF10", extended(113)},
                      RefusedCase{"ShiftF11", extended(135)},
                      RefusedCase{"AltF12", extended(140)}, RefusedCase{"CtrlG", control('G')},
                      RefusedCase{"CtrlL", control('L')}, RefusedCase{"CtrlCaret", code(30)},
                      RefusedCase{"CtrlUnderscore", code(31)}),
    caseName<RefusedCase>);

// ---- the 255-character limit ----

struct LimitCase {
  const char* name;
  Keys keys;  // before Enter
  std::string line;
  int bells;
};

class LineLimit : public ::testing::TestWithParam<LimitCase> {};

// Checks the line and the bell count together, since a refused batch must ring once and leave no
// part of itself behind.
TEST_P(LineLimit, RefusesWholeBatches) {
  Rig rig;
  EXPECT_EQ(rig.edit(GetParam().keys + enter), GetParam().line);
  EXPECT_EQ(rig.bells(), GetParam().bells);
}

// Keys queued together are placed in batches of 16; End (a move that changes
// nothing here) closes a batch.
const std::string full(255, 'a');

// A batch goes in whole or not at all. After 250 characters a batch of six would make 256, so none
// of it is kept, although five would have fitted. 256 in a row fill fifteen batches, 240
// characters, and lose the sixteenth. A tab counts by its blanks: from 247 it adds one and reaches
// 248, from 250 it would need six and is refused.
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, LineLimit,
    ::testing::Values(
        LimitCase{"FullLineFits", typed(full), full, 0},
        LimitCase{"CharacterAfterFullLine", typed(full) + end + typed("b"), full, 1},
        LimitCase{"BatchThatWouldPass", typed(std::string(250, 'a')) + end + typed("bcdefg"),
                  std::string(250, 'a'), 1},
        // 256 in a row: the sixteenth batch of 16 is the one that passes.
        LimitCase{"SixteenthBatchOfSixteen", typed(std::string(256, 'a')),
                  std::string(240, 'a'), 1},
        // A key without effect does not close a batch.
        LimitCase{"IgnoredKeyKeepsBatch", typed(std::string(250, 'a')) + end + typed("bcd") +
                                              extended(59) + typed("efg"),
                  std::string(250, 'a'), 1},
        LimitCase{"OverwriteDoesNotGrow", typed(full) + home + typed("bbb"),
                  "bbb" + std::string(252, 'a'), 0},
        LimitCase{"InsertWouldGrow", typed(full) + home + ins + typed("b"), full, 1},
        LimitCase{"RightAtFullEnd", typed(full) + right, full, 1},
        LimitCase{"TabWouldPass", typed(std::string(250, 'a')) + tab, std::string(250, 'a'), 1},
        LimitCase{"TabFits", typed(std::string(247, 'a')) + tab, std::string(247, 'a') + " ",
                  0}),
    caseName<LimitCase>);

// ---- answers ----

struct AnswerCase {
  const char* name;
  Keys keys;  // before Enter
  std::string answer;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

// Empty rows 2 and 3 and a cursor at the start of row 2 show that the question was asked just once
// and that Enter moved down a single row.
TEST_P(Answers, FitTheFirstTime) {
  Rig rig;
  EXPECT_EQ(rig.ask(GetParam().keys + enter), GetParam().answer);
  EXPECT_EQ(rig.row(2), "");
  EXPECT_EQ(rig.row(3), "");
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
}

// Blanks around an answer go, while those inside it or inside quotes stay. A quote that is never
// closed runs to the end of the line and takes the comma and the last blank with it, so "a,b " is
// one answer and fits.
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, Answers,
    ::testing::Values(AnswerCase{"Plain", typed("y"), "y"},
                      AnswerCase{"BlanksAround", typed("  y  "), "y"},
                      AnswerCase{"Quoted", typed("\"y\""), "y"},
                      AnswerCase{"QuotedKeepsBlank", typed("\" y\""), " y"},
                      AnswerCase{"QuotedThenBlanks", typed("  \"y\"   "), "y"},
                      AnswerCase{"QuoteNeverClosed", typed("\"a,b "), "a,b "},
                      AnswerCase{"QuotedComma", typed("\"a,b\""), "a,b"},
                      AnswerCase{"Empty", {}, ""},
                      AnswerCase{"OnlyBlanks", typed("   "), ""},
                      AnswerCase{"RightAtEndTrimmed", typed("y") + right, "y"},
                      AnswerCase{"InnerBlanksStay", typed(" a b "), "a b"}),
    caseName<AnswerCase>);

class RedoFromStart : public ::testing::TestWithParam<AnswerCase> {};

// A refused line stays on row 1 as typed, row 2 is left blank, the message stands on row 3 and the
// question returns on row 4. Typing only "n" the second time and getting "n" shows that nothing of
// the first line is carried over.
TEST_P(RedoFromStart, AsksAgainWithAnEmptyLine) {
  Rig rig;
  EXPECT_EQ(rig.ask(GetParam().keys + enter + typed("n") + enter), "n");
  EXPECT_EQ(rig.row(1), questionWith(GetParam().answer));
  EXPECT_EQ(rig.row(2), "");
  EXPECT_EQ(rig.row(3), "Redo from start");
  EXPECT_EQ(rig.row(4), questionWith("n"));
  EXPECT_EQ(rig.cursor(), std::make_pair(5, 1));
}

// `answer` here is the line as shown.
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, RedoFromStart,
    ::testing::Values(AnswerCase{"TwoAnswers", typed("y,n"), "y,n"},
                      AnswerCase{"TrailingComma", typed("y,"), "y,"},
                      AnswerCase{"TextAfterQuote", typed("\"y\" n"), "\"y\" n"},
                      AnswerCase{"CommaAfterQuote", typed("\"y\","), "\"y\","}),
    caseName<AnswerCase>);

// Each refusal takes three rows, for the question, a blank and the message, so the questions stand
// on rows 1, 4 and 7. A lone comma is refused too, as it makes two empty answers where one is
// wanted.
TEST(PromptedInput, RedoAsOftenAsTheLineDoesNotFit) {
  Rig rig;
  EXPECT_EQ(rig.ask(typed("a,b") + enter + typed(",") + enter + typed("ok") + enter), "ok");
  EXPECT_EQ(rig.row(3), "Redo from start");
  EXPECT_EQ(rig.row(4), questionWith(","));
  EXPECT_EQ(rig.row(6), "Redo from start");
  EXPECT_EQ(rig.row(7), questionWith("ok"));
}

TEST(PromptedInput, SeveralAnswersAreSeparatedByCommas) {
  Rig rig;
  // With two answers wanted, "a" alone is too few and is asked again just as too many would be. In
  // the second line the comma inside the quotes does not separate, so it holds exactly two
  // answers.
  rig.press(typed("a") + enter + typed(" a , \"b,c\"  ") + enter);
  rig.prompted.promptedInput("Two", {}, 2);
  Text first, second;
  rig.fields.readTextField(first);
  rig.fields.readTextField(second);
  rig.fields.endFieldInput();
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "b,c");
  EXPECT_EQ(rig.row(1), "Two? a");
  EXPECT_EQ(rig.row(3), "Redo from start");
}

TEST(PromptedInput, OptionsDropTheQuestionMarkAndTheLineEnd) {
  Rig rig;
  rig.press(typed("y") + enter);
  rig.prompted.promptedInput("Go", {.noQuestionMark = true, .stayOnLine = true}, 1);
  Text answer;
  rig.fields.readTextField(answer);
  EXPECT_EQ(answer, "y");
  // Without the question mark its blank goes as well, so the answer follows the prompt directly.
  // Staying on the line leaves the cursor in column 4, just past the three characters of "Goy".
  EXPECT_EQ(rig.row(1), "Goy");
  EXPECT_EQ(rig.cursor(), std::make_pair(1, 4));
}

// ---- the echo ----

// 60 characters from column 36: 45 on the first row, 15 on the second.
const std::string sixty = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";

TEST(PromptedInputEcho, WrapsOntoTheNextRow) {
  Rig rig;
  EXPECT_EQ(rig.edit(typed(sixty) + enter), sixty);
  EXPECT_EQ(rig.row(1), questionWith(sixty.substr(0, 45)));
  EXPECT_EQ(rig.row(2), sixty.substr(45));
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 16));
}

// Twenty steps back from 60 is position 40, and two inserted characters make it 42, which is
// column 78 of row 1. The tail has to be rewritten into row 2 on the way, so the cursor must be
// brought back up afterwards.
TEST(PromptedInputEcho, InsertRewritesAcrossRowsAndPutsTheCursorBack) {
  Rig rig;
  std::string line = sixty;
  line.insert(40, "XY");
  EXPECT_EQ(rig.edit(typed(sixty) + times(20, left) + ins + typed("XY") + enter), line);
  EXPECT_EQ(rig.row(1), questionWith(line.substr(0, 45)));
  EXPECT_EQ(rig.row(2), line.substr(45));
  EXPECT_EQ(rig.cursor(), std::make_pair(1, answerColumn + 42));
}

// The two sides of the row break: position 44 is column 36 + 44 = 80 of row 1, and position 45 is
// column 1 of row 2. The third rig jumps forward over the break instead.
TEST(PromptedInputEcho, MovesGoBackAcrossRows) {
  Rig rig;
  rig.edit(typed(sixty) + times(16, left) + enter);  // position 44, the first row's end
  EXPECT_EQ(rig.cursor(), std::make_pair(1, 80));
  Rig second;
  second.edit(typed(sixty) + times(15, left) + enter);  // position 45, the second row's start
  EXPECT_EQ(second.cursor(), std::make_pair(2, 1));
  Rig third;
  third.edit(typed(sixty) + home + ctrlRight + enter);  // one word: to the end
  EXPECT_EQ(third.cursor(), std::make_pair(2, 16));
}

TEST(PromptedInputEcho, BlanksOverWhatAShorterLineNoLongerUses) {
  Rig rig;
  EXPECT_EQ(rig.edit(typed(sixty) + times(30, left) + control('E') + enter), sixty.substr(0, 30));
  EXPECT_EQ(rig.row(1), questionWith(sixty.substr(0, 30)));
  EXPECT_EQ(rig.row(2), "");
  // The blanks were written, not just left unknown.
  for (int column = 1; column <= 15; ++column) {
    // Row 2 held 15 characters before the erase. An unknown cell might also read as blank in the
    // row's text, so the known flag is what proves the blanks were written. Column 16, which the
    // line never reached, must stay unknown.
    EXPECT_TRUE(rig.console.screen().cellKnown(2, column));
    EXPECT_EQ(rig.console.screen().cellCode(2, column), ' ');
  }
  EXPECT_FALSE(rig.console.screen().cellKnown(2, 16));
  EXPECT_EQ(rig.cursor(), std::make_pair(1, answerColumn + 30));
}

TEST(PromptedInputEcho, DeleteShiftsTheTailOverTheRowBreak) {
  Rig rig;
  std::string line = sixty;
  line.erase(0, 1);
  EXPECT_EQ(rig.edit(typed(sixty) + home + del + enter), line);
  EXPECT_EQ(rig.row(1), questionWith(line.substr(0, 45)));
  EXPECT_EQ(rig.row(2), line.substr(45));
  // One character less leaves 14 on row 2, so the cell in column 15 still holds the old last
  // character unless the editor writes a blank over it.
  EXPECT_EQ(rig.console.screen().cellCode(2, 15), ' ');
  EXPECT_EQ(rig.cursor(), std::make_pair(1, answerColumn));
}

TEST(PromptedInputEcho, LineFillingItsRowLeavesThePendingColumn) {
  Rig rig;
  rig.press(typed(std::string(45, 'a')) + enter);
  rig.prompted.promptedInput(question, {}, 1);
  // The line end after Enter moves down once, to row 2.
  EXPECT_EQ(rig.row(1), questionWith(std::string(45, 'a')));
  // 45 characters end exactly in column 80. Had the cursor already wrapped to row 2, the line end
  // would have gone on to row 3 and left an empty row.
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));

  // Backspace from the pending column must land on column 80 of the same row, remove the 45th
  // character there and not start from row 2.
  Rig second;
  second.edit(typed(std::string(45, 'a')) + backspace + enter);
  EXPECT_EQ(second.cursor(), std::make_pair(1, 80));
  EXPECT_EQ(second.row(1), questionWith(std::string(44, 'a')));
}

TEST(PromptedInputEcho, ScrollingAtTheBottomKeepsTrackOfTheRows) {
  // Row 25 is kept out of the scrolling, so wrapping from row 24 moves the question up to row 23.
  // The editor has to follow that shift: otherwise Home would lead to row 24, and Z would
  // overwrite the second part of the line.
  Rig rig({.startRow = 24});
  EXPECT_EQ(rig.edit(typed(sixty) + home + typed("Z") + enter), "Z" + sixty.substr(1));
  EXPECT_EQ(rig.row(23), questionWith("Z" + sixty.substr(1, 44)));
  EXPECT_EQ(rig.row(24), sixty.substr(45));
  EXPECT_EQ(rig.row(25), "");
  EXPECT_EQ(rig.cursor(), std::make_pair(23, answerColumn + 1));
}

TEST(PromptedInputEcho, EnterOnTheFirstRowEndsTheLineOnItsSecondRow) {
  Rig rig;
  // Enter ends the line from where the cursor stands and does not go to the end of the text first.
  // After Home that is row 1, so the next output begins on row 2, over the rest of the answer,
  // which is still shown there.
  EXPECT_EQ(rig.ask(typed(sixty) + home + enter), sixty);
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
  EXPECT_EQ(rig.row(2), sixty.substr(45));
}

TEST(PromptedInputEcho, DisplayCursorShownWhileWaitingInTheModesShape) {
  CursorDisplay display;
  Rig rig({.display = &display});
  // Keys already waiting are taken without a wait: the editor waits for "a"
  // (Ins is waiting behind it) and for "b" (Enter behind it).
  EXPECT_EQ(rig.edit(typed("a") + ins + typed("b") + enter), "ab");
  // The second wait comes after Ins was taken, so it asks for the insert shape one column further
  // on. Keys taken without a wait leave no entry here.
  EXPECT_EQ(display.shown, (std::vector<CursorDisplay::Shown>{{1, answerColumn, false},
                                                               {1, answerColumn + 1, true}}));
  EXPECT_EQ(display.hidden, 2);
}

// ---- the label row ----

TEST(PromptedInput, CtrlTShowsAndBlanksTheLabelRow) {
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10";
  Rig rig;
  EXPECT_EQ(rig.ask(typed("ab") + control('T') + typed("c") + enter), "abc");
  EXPECT_TRUE(rig.console.screen().labelRowOn());
  EXPECT_EQ(rig.row(25), labels);
  EXPECT_EQ(rig.row(1), questionWith("abc"));

  // The same rig asks again, so the label row is still on from the first question, and this second
  // Ctrl+T turns it off. The question now stands on row 2, where the first answer's line end left
  // the cursor.
  EXPECT_EQ(rig.ask(typed("d") + control('T') + enter), "d");
  EXPECT_FALSE(rig.console.screen().labelRowOn());
  EXPECT_EQ(rig.row(25), "");
  EXPECT_EQ(rig.row(2), questionWith("d"));
}

// ---- the break keys ----

struct BreakCase {
  const char* name;
  Keys keys;
  // Where the cursor must stand after the break, which is the end of the typed line and not the
  // place where editing was.
  std::pair<int, int> cursor;
};

class BreakKeys : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakKeys, EndTheRunWithTheCursorAtTheLineEnd) {
  Rig rig;
  // The extra keys stand behind the break. If the editor read on, they would lengthen the line and
  // move its end away from the expected column.
  rig.press(GetParam().keys + typed("left over"));
  try {
    rig.prompted.promptedInput(question, {}, 1);
    ADD_FAILURE() << "no break";
  } catch (const RunEnd& ended) {
    EXPECT_EQ(ended.kind, EndKind::breakKey);
  }
  EXPECT_EQ(rig.cursor(), GetParam().cursor);
}

// Most cases move away from the end before the break: "abc" with Home stands at column 36 but must
// finish at 39. FullRow finishes at column 81 of row 1, the pending column, and not at the start
// of row 2.
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, BreakKeys,
    ::testing::Values(BreakCase{"CtrlC", typed("abc") + home + control('C'),
                                {1, answerColumn + 3}},
                      BreakCase{"CtrlBreak", typed("abc") + left + breakKey,
                                {1, answerColumn + 3}},
                      BreakCase{"Empty", control('C'), {1, answerColumn}},
                      BreakCase{"WrappedLine", typed(sixty) + home + breakKey, {2, 16}},
                      BreakCase{"FullRow", typed(std::string(45, 'a')) + home + control('C'),
                                {1, 81}}),
    caseName<BreakCase>);

// ---- redirected standard output and input ----

TEST(PromptedInputRedirected, OutputGetsThePromptAndTheLineTheScreenTheEditing) {
  // With the output redirected, the question goes to the stream alone, so the screen's echo starts
  // in column 1. The stream gets the finished line once, without the x that was typed and deleted.
  Rig rig({.outputIsConsole = false});
  EXPECT_EQ(rig.ask(typed("x") + backspace + typed("y") + enter), "y");
  EXPECT_EQ(rig.output.all(), questionWith("y") + "\r\n");
  EXPECT_EQ(rig.row(1), "y");
  EXPECT_EQ(rig.row(2), "");
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
}

TEST(PromptedInputRedirected, OutputGetsRedoFromStart) {
  Rig rig({.outputIsConsole = false});
  EXPECT_EQ(rig.ask(typed("y,n") + enter + typed("n") + enter), "n");
  // The first line end closes the refused line and the second makes the blank one before the
  // message. None of this reaches the screen, where the two typed lines stand on neighbouring
  // rows.
  EXPECT_EQ(rig.output.all(), questionWith("y,n") + "\r\n\r\nRedo from start\r\n" +
                                  questionWith("n") + "\r\n");
  EXPECT_EQ(rig.row(1), "y,n");
  EXPECT_EQ(rig.row(2), "n");
}

struct InputCase {
  const char* name;
  std::string bytes;
  std::string answer;
  // How many bytes may be gone from the input afterwards, with the byte that ended the line
  // included and whatever follows it left for the next reader.
  std::size_t consumed;
};

class RedirectedInput : public ::testing::TestWithParam<InputCase> {};

// The one key that stays queued proves that the answer came from the bytes. The editing is not
// echoed, but the cursor still moves to row 2 when the line ends.
TEST_P(RedirectedInput, BytesActAsTheirKeys) {
  Rig rig({.inputIsConsole = false, .input = GetParam().bytes});
  rig.press(typed("k"));  // the keyboard is not read
  EXPECT_EQ(rig.ask({}), GetParam().answer);
  EXPECT_EQ(rig.input.consumed(), GetParam().consumed);
  EXPECT_EQ(rig.keyboard.waiting(), 1u);
  // Nothing of the editing is shown.
  EXPECT_EQ(rig.row(1), std::string(question) + "?");
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
}

// A carriage return or a line feed ends the line, whichever comes first, and a partner behind it
// is not swallowed: "Y\r\nrest" uses 2 bytes. Editing bytes count as well, so "ab\bc\r" uses 5 for
// the answer "ac". The split literal in HomeAndInsert keeps the "a" from being read as part of the
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    PromptedInput, RedirectedInput,
    ::testing::Values(InputCase{"Y", "Y\r", "Y", 2},
                      InputCase{"StopsAtTheLineEnd", "Y\r\nrest", "Y", 2},
                      InputCase{"LineFeedEndsTheLine", "a\nb\r", "a", 2},
                      InputCase{"LineFeedAfterEditing", "ab\bc\n", "ac", 5},
                      // The byte after the line end is the next reader's.
                      InputCase{"LineFeedThenCr", "Y\n\rrest", "Y", 2},
                      InputCase{"Backspace", "ab\bc\r", "ac", 5},
                      InputCase{"Esc", "abc\x1bxy\r", "xy", 7},
                      InputCase{"HomeAndInsert", "bc\x0b\x12" "a\r", "abc", 6},
                      InputCase{"NulIgnored", "a\0b\r"s, "ab", 4}),
    caseName<InputCase>);

TEST(PromptedInputRedirected, InputEndingBeforeTheLineEndIsFailure62) {
  // Text without a line end is no answer: "Y" fails in the same way as empty input and is not
  // accepted as a last line.
  for (const std::string& bytes : {"Y"s, ""s}) {
    Rig rig({.inputIsConsole = false, .input = bytes});
    try {
      rig.ask({});
      ADD_FAILURE() << "no failure for input '" << bytes << "'";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, 0x1000 + 62);
    }
  }
}

TEST(PromptedInputRedirected, BothRedirectedLogTheLine) {
  Rig rig({.inputIsConsole = false, .outputIsConsole = false, .input = "y,n\rno\r"});
  EXPECT_EQ(rig.ask({}), "no");
  EXPECT_EQ(rig.output.all(), questionWith("y,n") + "\r\n\r\nRedo from start\r\n" +
                                  questionWith("no") + "\r\n");
  // With both sides redirected the screen takes no part at all. The prompts and lines go to the
  // stream, and the cursor stays at its starting place.
  EXPECT_EQ(rig.row(1), "");
  EXPECT_EQ(rig.cursor(), std::make_pair(1, 1));
}

TEST(PromptedInputRedirected, LineFeedEndsALineThatIsAskedAgain) {
  Rig rig({.inputIsConsole = false, .outputIsConsole = false, .input = "y,n\nno\n"});
  EXPECT_EQ(rig.ask({}), "no");
  EXPECT_EQ(rig.output.all(), questionWith("y,n") + "\r\n\r\nRedo from start\r\n" +
                                  questionWith("no") + "\r\n");
  // The two lines are 4 and 3 bytes long with their line feeds. Reading all 7 and no more shows
  // that the second attempt begins right behind the first line feed.
  EXPECT_EQ(rig.input.consumed(), 7u);
}

TEST(PromptedInputRedirected, CtrlCByteBreaks) {
  // No line end follows the byte, so a reader that merely stored it would run out of input and
  // throw a Failure instead of the expected RunEnd.
  Rig rig({.inputIsConsole = false, .input = "ab\x03"});
  try {
    rig.ask({});
    ADD_FAILURE() << "no break";
  } catch (const RunEnd& ended) {
    EXPECT_EQ(ended.kind, EndKind::breakKey);
  }
}

}  // namespace
}  // namespace vastor
