// The screen model: scrolling at row 24, the pending column, the row moves,
// tabs and control bytes in data, clearing and the label row, the start on
// the last row, and putText against putChar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/text_screen.h"

namespace vastor {
namespace {

// Sends the text through putChar alone, so the tests built on it never depend on putText. The cast
// keeps bytes from 128 up positive where char is signed.
void put(TextScreen& screen, std::string_view text) {
  for (char c : text) screen.putChar(static_cast<std::uint8_t>(c));
}

// Pads an expected row to the full width, since rowText gives every column: "row2" takes 76 blanks
// to make 80.
std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// Every cell of a fresh screen is unknown; fill rows 1 to 25 with their
// numbers so that moves of rows can be seen.
TextScreen numberedScreen() {
  // Starting on row 1 leaves no start scroll waiting, which would move the rows after they are
  // numbered.
  TextScreen screen(80, 25, 1, 1);
  for (int row = 1; row <= 25; ++row) {
    // setCursor also reaches row 25. No text here ends a line or fills a row, so nothing scrolls.
    // The cells behind each number stay unknown, though rowText shows them as blanks.
    screen.setCursor(row, 1);
    put(screen, "row" + std::to_string(row));
  }
  return screen;
}

TEST(TextScreenScroll, LineEndOnRow24ScrollsTheViewportOnly) {
  TextScreen screen = numberedScreen();
  // Drops what filling the rows has recorded, so that the count at the end is that of the line end
  // alone.
  screen.takeChanges();
  screen.moveToRow(24);
  // moveToRow changes only the row, and the filling left the cursor in column 6.
  screen.setCursor(24, 1);
  put(screen, "last\r");

  EXPECT_EQ(screen.rowText(1), "row2" + blanks(76));        // row 1's text is gone
  EXPECT_EQ(screen.rowText(22), "row23" + blanks(75));
  EXPECT_EQ(screen.rowText(23), "last4" + blanks(75));      // "row24" written over, moved up
  EXPECT_EQ(screen.rowText(24), blanks(80));
  EXPECT_TRUE(screen.cellKnown(24, 80));                    // scrolled in as blanks
  EXPECT_EQ(screen.rowText(25), "row25" + blanks(75));      // never moves
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.currentRow(), 24);
  EXPECT_EQ(screen.takeChanges().scrolled, 1);
}

// Row 25 takes the character but not the scroll: rows 1 to 24 move up by one, and the cursor
// leaves row 25 for the blank row 24.
TEST(TextScreenScroll, LineEndOnRow25ScrollsAndLandsOnRow24) {
  TextScreen screen = numberedScreen();
  screen.moveToRow(25);
  screen.setCursor(25, 6);
  put(screen, "!\n");
  EXPECT_EQ(screen.rowText(25), "row25!" + blanks(74));
  EXPECT_EQ(screen.rowText(23), "row24" + blanks(75));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// A line end does not clear to the edge. The second text covers 12 of the first one's 21
// characters, so "GNAME.ZIP" stays behind it.
TEST(TextScreenScroll, LineEndLeavesTheRestOfARowAlone) {
  TextScreen screen(80, 25, 5, 1);
  put(screen, "Checking LONGNAME.ZIP\r");
  // The line end moved the cursor to row 6; this goes back to write over the same row.
  screen.moveToRow(5);
  put(screen, "Checking A.B\r");
  EXPECT_EQ(screen.rowText(5), "Checking A.BGNAME.ZIP" + blanks(59));
  EXPECT_FALSE(screen.cellKnown(4, 1));
  EXPECT_EQ(screen.takeChanges().scrolled, 0);
}

// After 80 characters the cursor waits in column 81 of the same row, while currentRow already
// answers the row the next character would use, at most 24. A line end from there uses up the
// pending wrap: from row 5 it goes to row 6, not 7.
TEST(TextScreenPendingColumn, FullRowLeavesTheCursorInColumn81) {
  struct Case {
    int row;
    int currentRowPending;  // what currentRow answers at column 81
    int rowAfterLineEnd;
    int scrolls;
  };
  const std::vector<Case> cases = {
      {5, 6, 6, 0},
      {23, 24, 24, 0},
      {24, 24, 24, 1},
      {25, 24, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    TextScreen screen(80, 25, c.row, 1);
    if (c.row == 25) screen.moveToRow(25);  // started there it would be moved to 24
    put(screen, std::string(80, 'x'));
    EXPECT_EQ(screen.cursorRow(), c.row);
    EXPECT_EQ(screen.cursorColumn(), 81);
    EXPECT_EQ(screen.currentRow(), c.currentRowPending);
    // Filling row 24 or 25 scrolls nothing by itself, but a screen started on row 25 has a start
    // scroll of its own. Taking the changes here leaves only the scroll of the line end to be
    // counted.
    screen.takeChanges();
    screen.putChar(13);
    EXPECT_EQ(screen.cursorRow(), c.rowAfterLineEnd);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.takeChanges().scrolled, c.scrolls);
  }
}

// The wrap happens when character 81 arrives, not when column 80 is filled: "y" goes to column 1
// of row 4 and leaves the cursor in column 2.
TEST(TextScreenPendingColumn, NextCharacterWrapsToTheNextRow) {
  TextScreen screen(80, 25, 3, 1);
  put(screen, std::string(80, 'x') + "y");
  EXPECT_EQ(screen.rowText(3), std::string(80, 'x'));
  EXPECT_EQ(screen.rowText(4), "y" + blanks(79));
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 2);
}

// Row 25 can be reached only while it shows no labels. 255 and 256 must be refused as they are,
// without being narrowed to a byte first, which would make 256 a 0.
TEST(TextScreenMoveToRow, AcceptsViewportRowsAndRow25WithoutLabels) {
  struct Case {
    int row;
    bool labelRow;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {1, false, true},   {24, false, true},  {25, false, true},  {25, true, false},
      {24, true, true},   {0, false, false},  {-1, false, false}, {26, false, false},
      {255, false, false}, {256, false, false}, {-32768, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + (c.labelRow ? " labels" : ""));
    TextScreen screen(80, 25, 10, 35);
    screen.setLabelRow(c.labelRow);
    if (c.accepted) {
      screen.moveToRow(c.row);
      EXPECT_EQ(screen.cursorRow(), c.row);
      EXPECT_EQ(screen.cursorColumn(), 35);
    } else {
      try {
        screen.moveToRow(c.row);
        // ADD_FAILURE records the miss without throwing, so the cursor checks below still run.
        ADD_FAILURE() << "moved";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, 0x1005);
      }
      // A refused move must leave the cursor alone, so the row has to be checked before anything
      // is changed.
      EXPECT_EQ(screen.cursorRow(), 10);
      EXPECT_EQ(screen.cursorColumn(), 35);
    }
  }
}

TEST(TextScreenMoveToRow, FailureIsLocatedAtTheCaller) {
  TextScreen screen(80, 25, 1, 1);
  // The 2 is the distance in lines to the moveToRow call; a line added between them breaks the
  // test.
  const int line = __LINE__ + 2;
  try {
    screen.moveToRow(0);
    ADD_FAILURE() << "moved";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where.line(), static_cast<std::uint_least32_t>(line));
  }
}

// The pending column goes along to the new row: from column 81 of row 10 the next character wraps
// to row 11, column 1.
TEST(TextScreenMoveToRow, KeepsThePendingColumn) {
  TextScreen screen(80, 25, 3, 1);
  put(screen, std::string(80, 'x'));
  screen.moveToRow(10);
  EXPECT_EQ(screen.cursorColumn(), 81);
  EXPECT_EQ(screen.currentRow(), 11);
  put(screen, "y");
  EXPECT_EQ(screen.cellCode(11, 1), 'y');
}

// Left and right cross row ends inside the viewport, but they stop at its corners and never
// scroll. Column 81 counts as the right edge: right from there goes to the next row, left goes
// back to column 80. On row 25 only code 11 of these moves the cursor.
TEST(TextScreenControlBytes, MoveTheCursorAsTheTableSays) {
  struct Case {
    int row, column;
    std::uint8_t code;
    int toRow, toColumn;
  };
  const std::vector<Case> cases = {
      {5, 10, 7, 5, 10},    // bell: no move
      {5, 10, 11, 1, 1},    // home of the viewport
      {25, 10, 11, 1, 1},
      {5, 10, 28, 5, 11},   // right
      {5, 80, 28, 6, 1},    // right at the edge: next row
      {5, 81, 28, 6, 1},
      {24, 80, 28, 24, 80},  // not below the viewport
      {25, 81, 28, 25, 81},
      {5, 10, 29, 5, 9},    // left
      {5, 1, 29, 4, 80},    // left at column 1: end of the row above
      {1, 1, 29, 1, 1},
      {25, 1, 29, 25, 1},
      {5, 81, 29, 5, 80},
      {5, 10, 30, 4, 10},   // up
      {1, 10, 30, 1, 10},
      {25, 10, 30, 25, 10},
      {5, 10, 31, 6, 10},   // down
      {24, 10, 31, 24, 10},
      {25, 10, 31, 25, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " from " + std::to_string(c.row) + "," +
                 std::to_string(c.column));
    TextScreen screen(80, 25, 1, 1);
    screen.setCursor(c.row, c.column);
    screen.putChar(c.code);
    EXPECT_EQ(screen.cursorRow(), c.toRow);
    EXPECT_EQ(screen.cursorColumn(), c.toColumn);
    // The screen starts with every cell unknown, so a written cell would show as known. Column 81
    // has no cell of its own, hence the limit of 80.
    EXPECT_FALSE(screen.cellKnown(c.row, std::min(c.column, 80)));  // no cell written
  }
}

// Stops stand at columns 1, 9, 17 and so on, and a tab on a stop goes to the next one: 9 to 17.
// From 73 it fills up to column 80 and leaves the cursor pending at 81. From the pending column it
// wraps first and then fills to column 9 of the next row.
TEST(TextScreenControlBytes, TabWritesBlanksToTheNextStop) {
  struct Case {
    int width;
    int column;
    int toRow, toColumn;
  };
  const std::vector<Case> cases = {
      {80, 1, 3, 9},  {80, 2, 3, 9},   {80, 8, 3, 9},   {80, 9, 3, 17},
      {80, 73, 3, 81}, {80, 80, 3, 81}, {80, 81, 4, 9},  {40, 38, 3, 41},
      {75, 74, 3, 76},  // a width off the stops ends at the pending column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, from " + std::to_string(c.column));
    TextScreen screen(c.width, 25, 3, 1);
    // Writing up to the start column, instead of setting the cursor, reaches column 81 the way
    // real output does.
    put(screen, std::string(static_cast<std::size_t>(std::min(c.column - 1, c.width)), 'x'));
    screen.putChar(9);
    EXPECT_EQ(screen.cursorRow(), c.toRow);
    EXPECT_EQ(screen.cursorColumn(), c.toColumn);
    const int lastBlank = c.toColumn - 1;
    EXPECT_TRUE(screen.cellKnown(c.toRow, lastBlank));
    EXPECT_EQ(screen.cellCode(c.toRow, lastBlank), ' ');
  }
}

// These codes take a cell and advance the cursor like letters. The length is given because the
// text holds a zero byte.
TEST(TextScreenControlBytes, OtherControlCodesArePrintable) {
  TextScreen screen(80, 25, 2, 1);
  put(screen, std::string("a\x08z\x00\x1b\x01", 6));
  EXPECT_EQ(screen.rowText(2).substr(0, 6), std::string("a\x08z\x00\x1b\x01", 6));
  EXPECT_EQ(screen.cursorColumn(), 7);
}

TEST(TextScreenControlBytes, BellRingsWithoutTouchingTheScreen) {
  TextScreen screen(80, 25, 25, 1);
  screen.putChar(7);
  screen.putChar(7);
  // Taking the changes also resets them, so both counts are read from one taken copy.
  const TextScreen::Changes changes = screen.takeChanges();
  EXPECT_EQ(changes.bells, 2);
  EXPECT_EQ(changes.scrolled, 0);  // the start scroll still waits
}

// The bytes behind the form feed go on from row 1, column 1, and "NAME" is wiped with everything
// else.
TEST(TextScreenControlBytes, FormFeedClearsInTheMiddleOfALine) {
  TextScreen screen = numberedScreen();
  screen.setCursor(10, 1);
  put(screen, "NAME\x0cTAIL");
  EXPECT_EQ(screen.rowText(1), "TAIL" + blanks(76));
  EXPECT_EQ(screen.rowText(10), blanks(80));
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 5);
}

// Cleared cells are known blanks, unlike those of a fresh screen. Without labels row 25 is cleared
// too.
TEST(TextScreenClear, BlanksEveryRowAndHomesTheCursor) {
  TextScreen screen = numberedScreen();
  screen.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(screen.rowText(row), blanks(80)) << row;
    EXPECT_TRUE(screen.cellKnown(row, 1) && screen.cellKnown(row, 80)) << row;
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.currentRow(), 1);
}

// Each key number has a field of eight columns, so 80 columns hold ten and 40 hold five. The
// labels replace what row 25 showed and survive clearing; switching them off leaves the row blank,
// without bringing the old text back.
TEST(TextScreenClear, LabelRowShowsTheKeyNumbers) {
  const std::string labels = "1       2       3       4       5       6       7       8       "
                             "9       10      ";
  TextScreen screen = numberedScreen();
  screen.setCursor(7, 3);
  screen.setLabelRow(true);
  EXPECT_EQ(screen.rowText(25), labels);
  EXPECT_EQ(screen.cursorRow(), 7);  // the cursor stays where it was
  EXPECT_EQ(screen.cursorColumn(), 3);
  screen.clearScreen();
  EXPECT_EQ(screen.rowText(25), labels);
  EXPECT_EQ(screen.rowText(24), blanks(80));
  screen.setLabelRow(false);
  EXPECT_EQ(screen.rowText(25), blanks(80));

  TextScreen narrow(40, 25, 1, 1);
  narrow.setLabelRow(true);
  EXPECT_EQ(narrow.rowText(25), "1       2       3       4       5       ");
}

// The cursor answers row 24 from the start, but the scroll that makes room waits for the first
// output. Until then takeChanges reports nothing, so a program that writes nothing leaves the
// display as it was.
TEST(TextScreenStart, OnTheLastRowScrollsBeforeTheFirstUse) {
  TextScreen screen(80, 25, 25, 7);
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 7);
  EXPECT_EQ(screen.currentRow(), 24);
  EXPECT_FALSE(screen.takeChanges().any);

  put(screen, "first");
  const TextScreen::Changes changes = screen.takeChanges();
  EXPECT_EQ(changes.scrolled, 1);
  // The start column is kept: six blanks, then "first" from column 7 to 11.
  EXPECT_EQ(screen.rowText(24), blanks(6) + "first" + blanks(69));
  EXPECT_FALSE(screen.cellKnown(23, 1));  // the shell's line moved up, still unknown
  EXPECT_FALSE(screen.cellKnown(25, 1));

  put(screen, "second");
  EXPECT_EQ(screen.takeChanges().scrolled, 0);  // only once
}

// Off the last row there is no start scroll, and only the written cell becomes known.
TEST(TextScreenStart, ElsewhereStartsWhereTheCursorStands) {
  TextScreen screen(80, 25, 12, 30);
  put(screen, "x");
  EXPECT_EQ(screen.cellCode(12, 30), 'x');
  EXPECT_FALSE(screen.cellKnown(12, 29));
  EXPECT_EQ(screen.takeChanges().scrolled, 0);
}

// putText copies printable stretches a row piece at a time; whatever the
// text, the screen must end up as putChar byte by byte leaves it.
TEST(TextScreenPutText, SameScreenAsByteByByte) {
  struct Case {
    int row;
    int column;
    std::string text;
  };
  // Literals are split after some hex escapes because a following letter such as c, d or a would
  // be read as another hex digit. The lengths 12 and 17 are counted by hand and must follow any
  // change of the text; the second one holds a zero byte. The 250 letters fill rows 7 to 9 and put
  // ten on row 10.
  const std::vector<Case> cases = {
      {1, 1, "Checking PKZ110.EXE, JOHN DOE against PKZ110.EXE"},
      {3, 70, "eleven char"},                                // runs past the row end
      {3, 1, std::string(80, 'x') + "y"},                    // pending column, then wraps
      {24, 75, "tail of the viewport\r\nnext"},              // scrolls at row 24
      {25, 78, "row25 wraps"},                               // row H then the viewport
      {5, 1, std::string("a\tb\x0b" "c\x1c\x1d\x1e\x1f" "d\x07" "e", 12)},
      {6, 10, std::string("\0\x01\x08\x1b\xff\x0c" "after clear", 17)},
      {7, 1, std::string(250, 'z')},                         // over several rows
  };
  for (const Case& c : cases) {
    // Both screens start alike, so a start on row 25 gives both the same waiting scroll, and
    // putText has to carry it out as well.
    TextScreen byBytes(80, 25, c.row, c.column);
    TextScreen byText(80, 25, c.row, c.column);
    for (char byte : c.text) byBytes.putChar(static_cast<std::uint8_t>(byte));
    byText.putText(c.text);
    EXPECT_EQ(byText.cursorRow(), byBytes.cursorRow()) << c.text;
    EXPECT_EQ(byText.cursorColumn(), byBytes.cursorColumn()) << c.text;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        // ASSERT ends the test at the first differing cell, since one misplaced character would
        // otherwise report every cell after it.
        ASSERT_EQ(byText.cellCode(row, column), byBytes.cellCode(row, column))
            << c.text << " at " << row << "," << column;
        // Compared apart from the code, because an unknown cell and a written blank can look the
        // same in the text of a row.
        ASSERT_EQ(byText.cellKnown(row, column), byBytes.cellKnown(row, column))
            << c.text << " at " << row << "," << column;
      }
  }
}

}  // namespace
}  // namespace vastor
