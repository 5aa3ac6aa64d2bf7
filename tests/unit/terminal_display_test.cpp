// The bytes the terminal display sends: a frame's changed cells only, a
// scroll as lines deleted below row 1 and never a line feed, glyphs without
// a control byte among them, the bell, the editor's cursor shapes, the
// ending's text, and the end steps in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/terminal_display.h"
#include "support/pseudo_terminal.h"

namespace vastor {
namespace {

const std::string hide = "\x1b[?25l";
const std::string show = "\x1b[?25h";
const std::string normal = "\x1b[0m";  // attribute 7: no colour of its own
// The end steps: the region reset only when one was set, the cursor's shape
// only when the run changed it.
std::string reset(bool region = false, bool shape = false) {
  return std::string(region ? "\x1b" "7" "\x1b[r" "\x1b" "8" : "") + "\x1b[0m" +
         (shape ? "\x1b[0 q" : "") + "\x1b[?25h";
}

ScreenFrame blankFrame(int width = 80, int height = 25) {
  ScreenFrame frame;
  frame.width = width;
  frame.height = height;
  frame.codes.assign(static_cast<std::size_t>(width * height), ' ');
  frame.known.assign(static_cast<std::size_t>(width * height), 0);
  return frame;
}

void write(ScreenFrame& frame, int row, int column, std::string_view text) {
  for (char c : text) {
    const auto index = static_cast<std::size_t>((row - 1) * frame.width + column++ - 1);
    frame.codes[index] = static_cast<std::uint8_t>(c);
    frame.known[index] = 1;
  }
}

// A display writing into a pipe, so the tests read the very bytes it sends.
class DisplayOnPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(ends_), 0);
    ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    display_ = std::make_unique<TerminalDisplay>(ends_[1], true, nullptr);
  }
  void TearDown() override {
    display_.reset();
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  std::string sent() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(ends_[0], buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
  }

  int ends_[2] = {-1, -1};
  std::unique_ptr<TerminalDisplay> display_;
};

TEST_F(DisplayOnPipe, FirstFrameSendsTheKnownCellsOnly) {
  ScreenFrame frame = blankFrame();
  write(frame, 3, 5, "Hi");
  write(frame, 25, 1, "1");
  display_->present(frame);
  EXPECT_EQ(sent(), hide + normal + "\x1b[3;5HHi\x1b[25;1H1");
}

TEST_F(DisplayOnPipe, LaterFramesSendOnlyWhatChanged) {
  ScreenFrame frame = blankFrame();
  write(frame, 3, 5, "Hello");
  display_->present(frame);
  sent();
  display_->present(frame);
  EXPECT_EQ(sent(), "");  // nothing changed: nothing sent at all

  write(frame, 3, 6, "a");
  write(frame, 3, 9, "p");
  write(frame, 4, 1, "xy");
  display_->present(frame);
  EXPECT_EQ(sent(), "\x1b[3;6Ha\x1b[3;9Hp\x1b[4;1Hxy");  // the cursor is still hidden
}

// Terminals keep in their scrollback the lines that leave a scroll region
// at its first row (tmux for any region, GNU screen also for lines deleted
// there): the viewport's scroll deletes lines at row 2 inside the region of
// rows 1 to 24, and row 1 is blanked and drawn anew from the model.
TEST_F(DisplayOnPipe, ScrollDeletesLinesBelowRowOneAndDrawsRowOneAgain) {
  ScreenFrame frame = blankFrame();
  write(frame, 1, 1, "one");
  write(frame, 2, 1, "two");
  write(frame, 24, 1, "abc");
  display_->present(frame);
  sent();

  ScreenFrame scrolled = blankFrame();
  write(scrolled, 1, 1, "two");
  write(scrolled, 23, 1, "abc");
  write(scrolled, 24, 1, std::string(80, ' '));
  scrolled.scrolled = 1;
  display_->present(scrolled);
  EXPECT_EQ(sent(), "\x1b[1;24r\x1b[2;1H\x1b[1M\x1b[1;80H\x1b[1K\x1b[1;1Htwo");

  ScreenFrame twice = blankFrame();
  write(twice, 21, 1, "abc");
  write(twice, 22, 1, std::string(80, ' '));
  write(twice, 23, 1, "next");
  write(twice, 24, 1, std::string(80, ' '));
  twice.scrolled = 2;
  display_->present(twice);
  // The region stays set; row 1 now stands for a row the run never wrote.
  EXPECT_EQ(sent(), "\x1b[2;1H\x1b[2M\x1b[1;80H\x1b[1K\x1b[23;1Hnext");

  display_->finish(false);
  EXPECT_EQ(sent(), reset(true));
}

// A scroll of the whole viewport or more, and any scroll of a viewport of
// two rows (no region of two rows below row 1), blank the viewport and
// draw it again: no line feed, no region.
TEST_F(DisplayOnPipe, ScrollWithoutRoomForARegionIsDrawnAgain) {
  struct Case {
    const char* name;
    int height;
    int scrolled;
    std::string erased;
  };
  const std::vector<Case> cases = {
      {"the whole viewport", 4, 2, "\x1b[1;10H\x1b[1K\x1b[2;10H\x1b[1K\x1b[3;10H\x1b[1K"},
      {"far more than the viewport", 4, 100, "\x1b[1;10H\x1b[1K\x1b[2;10H\x1b[1K\x1b[3;10H\x1b[1K"},
      {"a viewport of two rows", 3, 1, "\x1b[1;10H\x1b[1K\x1b[2;10H\x1b[1K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalDisplay display(-1, true, nullptr);
    ScreenFrame frame = blankFrame(10, c.height);
    write(frame, 1, 1, "x");
    frame.scrolled = c.scrolled;
    EXPECT_EQ(display.renderFrame(frame), hide + normal + c.erased + "\x1b[1;1Hx");
  }
}

// The ending's text goes into the last frame and is drawn as a frame: a line
// end on the viewport's last row scrolls it as the model would, so no line
// of the report leaves the terminal's screen either; the cursor is left
// after the text.
TEST_F(DisplayOnPipe, TextWrittenThroughScrollsAsTheModel) {
  ScreenFrame frame = blankFrame(10, 5);
  write(frame, 1, 1, "a");
  write(frame, 2, 1, "b");
  write(frame, 4, 1, "last");
  frame.cursorRow = 4;
  frame.cursorColumn = 5;
  display_->present(frame);
  sent();
  display_->placeCursor(4, 5);
  EXPECT_EQ(sent(), "");  // the terminal's cursor already stands there
  display_->writeThrough("\r\nFile");
  EXPECT_EQ(sent(), "\x1b[1;4r\x1b[2;1H\x1b[1M\x1b[1;10H\x1b[1K\x1b[1;1Hb\x1b[4;1HFile");
  // The row fills up to the pending column; the next byte starts a new row,
  // which scrolls again: the row that holds the text moves up before it is
  // drawn, and row 1 now stands for a row the run never wrote.
  display_->writeThrough("0123456");
  EXPECT_EQ(sent(), "\x1b[2;1H\x1b[1M\x1b[1;10H\x1b[1K\x1b[3;5H012345\x1b[4;1H6");
  display_->writeThrough("\r\n");
  EXPECT_EQ(sent(), "\x1b[2;1H\x1b[1M\x1b[1;10H\x1b[1K\x1b[1;1Hlast\x1b[4;1H");
}

TEST_F(DisplayOnPipe, GlyphsNeverSendAControlByte) {
  ScreenFrame frame = blankFrame();
  write(frame, 1, 1, std::string("\x00\x01\x07\x0a\x1b\x7f\xe1\xb0" "A", 9));
  display_->present(frame);
  EXPECT_EQ(sent(), hide + normal + "\x1b[1;1H" +
                        " "              // 0 as a blank
                        "\xe2\x98\xba"   // U+263A
                        "\xe2\x80\xa2"   // U+2022, the bell byte's glyph
                        "\xe2\x97\x99"   // U+25D9
                        "\xe2\x86\x90"   // U+2190
                        "\xe2\x8c\x82"   // U+2302
                        "\xc3\x9f"       // U+00DF
                        "\xe2\x96\x91"   // U+2591
                        "A");
}

TEST(TerminalDisplayAscii, OtherBytesShowAsQuestionMarks) {
  TerminalDisplay display(-1, false, nullptr);
  ScreenFrame frame = blankFrame();
  write(frame, 1, 1, std::string("\x00\x01\x1b\x7f\xe1~A", 7));
  EXPECT_EQ(display.renderFrame(frame), hide + normal + "\x1b[1;1H" + " ????~A");
}

TEST_F(DisplayOnPipe, LastColumnPlacesTheNextCellAnew) {
  ScreenFrame frame = blankFrame();
  write(frame, 2, 79, "XY");
  write(frame, 3, 1, "Z");
  display_->present(frame);
  EXPECT_EQ(sent(), hide + normal + "\x1b[2;79HXY\x1b[3;1HZ");
}

TEST_F(DisplayOnPipe, ManyBellsRingOnce) {
  ScreenFrame frame = blankFrame();
  frame.bells = 3;
  display_->present(frame);
  EXPECT_EQ(sent(), hide + "\a");
  frame.bells = 0;
  display_->present(frame);
  EXPECT_EQ(sent(), "");
}

TEST_F(DisplayOnPipe, EditorCursorShapesAndFramesWhileShown) {
  ScreenFrame frame = blankFrame();
  write(frame, 5, 1, "Q? ");
  display_->present(frame);
  sent();
  display_->showCursor(5, 4, false);
  EXPECT_EQ(sent(), "\x1b[4 q" + show);  // the cursor already stands there
  display_->showCursor(6, 1, false);
  EXPECT_EQ(sent(), "\x1b[6;1H\x1b[4 q" + show);
  display_->showCursor(5, 4, false);
  sent();

  write(frame, 5, 4, "y");
  frame.cursorRow = 5;
  frame.cursorColumn = 5;
  display_->present(frame);
  EXPECT_EQ(sent(), hide + "y\x1b[4 q" + show);  // the cursor already stands after the y

  display_->showCursor(5, 81, true);
  EXPECT_EQ(sent(), "\x1b[5;80H\x1b[2 q" + show);
  display_->hideCursor();
  EXPECT_EQ(sent(), hide);
  display_->hideCursor();
  EXPECT_EQ(sent(), "");
}

TEST_F(DisplayOnPipe, EndStepsInOrder) {
  ScreenFrame frame = blankFrame();
  write(frame, 10, 1, "text");
  display_->present(frame);
  sent();
  // The ending writes from here, in the pending column; the cursor left
  // there gets a line end, so that the shell's prompt starts column 1.
  display_->placeCursor(10, 81);
  EXPECT_EQ(sent(), "\x1b[10;80H");
  display_->finish(true);
  EXPECT_EQ(sent(), "\x1b[11;1H" "\x1b" "7" "\x1b[25;1H" + normal + std::string(80, ' ') +
                        "\x1b" "8" + reset());
  display_->finish(true);
  display_->present(frame);
  display_->showCursor(1, 1, false);
  EXPECT_EQ(sent(), "");  // finished: nothing more
}

TEST_F(DisplayOnPipe, EndWithoutLabelRowOrWithoutEverDrawing) {
  display_->finish(false);
  EXPECT_EQ(sent(), "");  // never drawn: the terminal is left untouched

  TerminalDisplay drawn(ends_[1], true, nullptr);
  ScreenFrame frame = blankFrame();
  write(frame, 1, 1, "a");
  drawn.present(frame);
  sent();
  drawn.finish(false);
  EXPECT_EQ(sent(), reset());
}

TEST_F(DisplayOnPipe, RedrawSendsEveryKnownCellAgain) {
  ScreenFrame frame = blankFrame();
  write(frame, 2, 2, "ab");
  display_->present(frame);
  sent();
  display_->redraw();
  display_->present(frame);
  EXPECT_EQ(sent(), hide + normal + "\x1b[2;2Hab");
}

TEST_F(DisplayOnPipe, SuspendGivesTheTerminalBackAtTheModelsCursor) {
  ScreenFrame frame = blankFrame();
  write(frame, 2, 2, "ab");
  frame.cursorRow = 2;
  frame.cursorColumn = 10;
  display_->present(frame);
  sent();
  display_->suspend();
  EXPECT_EQ(sent(), "\x1b[2;10H" + reset());
  display_->resume();
  display_->present(frame);  // everything is drawn again
  EXPECT_EQ(sent(), hide + normal + "\x1b[2;2Hab");
}

// A display on a pseudo-terminal whose window size the test sets.
class DisplayOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.open());
    master_ = pty_.master;
    terminal_ = pty_.terminal;
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    // Bytes as the program writes them, without the line discipline's CR.
    termios modes{};
    ::tcgetattr(terminal_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(terminal_, TCSANOW, &modes);
  }
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  std::string sent() {
    std::string bytes;
    char buffer[1024];
    ssize_t count;
    while ((count = ::read(master_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
  }

  testing::PseudoTerminal pty_;
  int master_ = -1;
  int terminal_ = -1;
};

// On a window smaller than the model (the controlling terminal shows an 80 by
// 25 model whatever its size) only the cells that fit are sent, so the
// terminal never wraps or scrolls by itself.
TEST_F(DisplayOnWindow, CellsOutsideTheWindowAreNotSent) {
  resize(10, 40);
  {
    TerminalDisplay display(terminal_, false, nullptr);
    ScreenFrame frame = blankFrame();
    write(frame, 1, 38, "abcdef");
    write(frame, 2, 1, "x");
    write(frame, 12, 1, "hidden");
    frame.cursorRow = 3;
    frame.cursorColumn = 70;
    EXPECT_EQ(display.renderFrame(frame), hide + normal + "\x1b[1;38Habc\x1b[2;1Hx");
    display.showCursor(3, 81, false);
    display.finish(true);  // row 25 lies outside the window: no label row to blank
  }
  // The cursor shown in the pending column gets its line end at the finish.
  EXPECT_EQ(sent(), "\x1b[3;40H\x1b[4 q" + show + "\x1b[4;1H" + reset(false, true));
}

// Blanks of the window's rows first to last, on a model 10 columns wide.
std::string erased(int first, int last) {
  std::string bytes;
  for (int row = first; row <= last; ++row) bytes += "\x1b[" + std::to_string(row) + ";10H\x1b[1K";
  return bytes;
}

// A window of fewer rows than the model shows the rows around the cursor:
// the model's first rows, else the rows that end with the cursor's. It
// blanks the window when the view moves (the rows there meant other model
// rows), scrolls by blanking and drawing again (a scroll region filling the
// window would push rows into the terminal's history), and shows the whole
// model again once the window holds it. Each row of this model of 10 by 6
// holds one letter in column 1.
TEST_F(DisplayOnWindow, ViewFollowsTheCursorInAWindowSmallerThanTheModel) {
  resize(3, 10);
  TerminalDisplay display(terminal_, false, nullptr);
  ScreenFrame frame = blankFrame(10, 6);
  for (int row = 1; row <= 6; ++row) write(frame, row, 1, std::string(1, static_cast<char>('a' + row - 1)));
  frame.cursorRow = 2;
  display.present(frame);
  EXPECT_EQ(sent(), hide + normal + "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc");

  frame.cursorRow = 5;  // the viewport's last row: rows 3 to 5 on the window
  display.present(frame);
  EXPECT_EQ(sent(), erased(1, 3) + "\x1b[1;1Hc\x1b[2;1Hd\x1b[3;1He");

  ScreenFrame scrolled = blankFrame(10, 6);
  for (int row = 1; row <= 4; ++row) write(scrolled, row, 1, std::string(1, static_cast<char>('b' + row - 1)));
  write(scrolled, 5, 1, std::string(10, ' '));
  write(scrolled, 6, 1, "f");
  scrolled.cursorRow = 5;
  scrolled.scrolled = 1;
  display.present(scrolled);
  EXPECT_EQ(sent(), erased(1, 3) + "\x1b[1;1Hd\x1b[2;1He");

  display.showCursor(5, 3, false);
  EXPECT_EQ(sent(), "\x1b[3;3H\x1b[4 q" + show);
  display.hideCursor();
  sent();

  scrolled.cursorRow = 6;
  scrolled.scrolled = 0;
  display.present(scrolled);
  EXPECT_EQ(sent(), erased(1, 3) + "\x1b[1;1He\x1b[3;1Hf");

  scrolled.cursorRow = 4;  // up again: the rows above it come back in sight
  display.present(scrolled);
  EXPECT_EQ(sent(), erased(1, 3) + "\x1b[1;1Hc\x1b[2;1Hd\x1b[3;1He");

  resize(8, 10);
  display.redraw();
  display.present(scrolled);
  EXPECT_EQ(sent(), hide + normal + erased(1, 6) +
                        "\x1b[1;1Hb\x1b[2;1Hc\x1b[3;1Hd\x1b[4;1He\x1b[6;1Hf");
  display.finish(true);
  EXPECT_EQ(sent(), "\x1b" "7" "\x1b[6;1H" + normal + std::string(10, ' ') + "\x1b" "8" +
                        reset(false, true));
}

// The label row blanked at the end is where the view shows it.
TEST_F(DisplayOnWindow, LabelRowBlankedOnTheWindowRowThatShowsIt) {
  resize(3, 10);
  TerminalDisplay display(terminal_, false, nullptr);
  ScreenFrame frame = blankFrame(10, 6);
  write(frame, 6, 1, "1");
  frame.cursorRow = 6;
  display.present(frame);
  EXPECT_EQ(sent(), hide + normal + erased(1, 3) + "\x1b[3;1H1");
  display.finish(true);
  EXPECT_EQ(sent(), "\x1b" "7" "\x1b[3;1H" + normal + std::string(10, ' ') + "\x1b" "8" + reset());
}

}  // namespace
}  // namespace vastor
