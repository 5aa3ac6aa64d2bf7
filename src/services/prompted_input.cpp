// The prompted input and its line editor. The editor keeps the line, the edit
// position, the insert setting and the batch of typed characters not yet
// placed; its echo rewrites the changed tail of the line on the screen model
// and knows on which screen row each row of the wrapped line stands, so that
// the cursor can be put back at the edit position after the screen scrolled.
#include "services/prompted_input.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vastor {
namespace {

constexpr std::size_t maxLineLength = 255;
constexpr std::size_t maxBatchLength = 16;
constexpr std::uint8_t lineEnd = 13;

// What a key does in the editor.
enum class EditKey {
  store,       // a character for the line
  ignore,      // no effect at all
  refuse,      // a beep
  enter,
  backspace,
  deleteChar,
  left,
  right,
  home,
  end,
  wordLeft,
  wordRight,
  eraseToEnd,
  eraseLine,
  tab,
  toggleInsert,
  nothing,     // Ctrl+J: no effect but switching insert off
  labelRow,
  breakKey,
};

EditKey classifyControl(std::uint8_t code) {
  switch (code) {
    case 0: return EditKey::ignore;
    case 2: return EditKey::wordLeft;
    case 3: return EditKey::breakKey;
    case 5: return EditKey::eraseToEnd;
    case 6: return EditKey::wordRight;
    case 7:
    case 12:
    case 30:
    case 31: return EditKey::refuse;
    case 8: return EditKey::backspace;
    case 9: return EditKey::tab;
    case 10: return EditKey::nothing;
    case 11: return EditKey::home;
    case 13: return EditKey::enter;
    case 14: return EditKey::end;
    case 18: return EditKey::toggleInsert;
    case 20: return EditKey::labelRow;
    case 21:
    case 27: return EditKey::eraseLine;
    case 28: return EditKey::right;
    case 29: return EditKey::left;
    default: return EditKey::store;  // Ctrl+A, D, O, P, Q, S, V to Z
  }
}

EditKey classifyCharacter(std::uint8_t code) {
  if (code < 32) return classifyControl(code);
  // 224 and 240 mark the enhanced keyboard's extended keys; 253 is never text.
  if (code == 224 || code == 240 || code == 253) return EditKey::ignore;
  return EditKey::store;
}

bool inRange(std::uint8_t scan, int first, int last) { return scan >= first && scan <= last; }

// Alt with a letter (the letter keys' rows), a digit, minus or equals, and
// F1 to F12 with Shift, Ctrl or Alt.
bool isRefusedCombination(std::uint8_t scan) {
  return inRange(scan, 16, 25) || inRange(scan, 30, 38) || inRange(scan, 44, 50) ||
         inRange(scan, 120, 131) || inRange(scan, 84, 113) || inRange(scan, 135, 140);
}

EditKey classifyExtended(std::uint8_t scan) {
  switch (scan) {
    case 71: return EditKey::home;
    case 75: return EditKey::left;
    case 77: return EditKey::right;
    case 79: return EditKey::end;
    case 82: return EditKey::toggleInsert;
    case 83: return EditKey::deleteChar;
    case 115: return EditKey::wordLeft;
    case 116: return EditKey::wordRight;
    case 117: return EditKey::eraseToEnd;
    case 3:     // Ctrl+2
    case 15:    // Shift+Tab
    case 72:    // Up
    case 73:    // PgUp
    case 80:    // Down
    case 81:    // PgDn
    case 114:   // Ctrl+PrtSc
    case 118:   // Ctrl+PgDn
    case 119:   // Ctrl+Home
    case 132:   // Ctrl+PgUp
      return EditKey::refuse;
    default: return isRefusedCombination(scan) ? EditKey::refuse : EditKey::ignore;
  }
}

EditKey classify(const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Kind::character: return classifyCharacter(key.code);
    case KeyEvent::Kind::extended: return classifyExtended(key.code);
    case KeyEvent::Kind::breakKey: return EditKey::breakKey;
  }
  return EditKey::ignore;
}

bool isLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keys that leave insert mode as it is; every other editing key switches it
// off (Ins toggles it).
bool keepsInsertMode(EditKey key) {
  switch (key) {
    case EditKey::store:
    case EditKey::ignore:
    case EditKey::refuse:
    case EditKey::backspace:
    case EditKey::deleteChar:
    case EditKey::tab:
    case EditKey::toggleInsert:
    case EditKey::labelRow: return true;
    default: return false;
  }
}

class LineEditor {
 public:
  LineEditor(Console& console, CallSite where)
      : console_(console),
        screen_(console.screen()),
        where_(where),
        fromKeyboard_(console.inputIsConsole()),
        startColumn_(screen_.cursorColumn()),
        rows_{screen_.cursorRow()} {}

  Text run() {
    for (;;) {
      KeyEvent key = nextKey();
      EditKey action = classify(key);
      if (action == EditKey::store) {
        batch_.push_back(static_cast<char>(key.code));
        if (batch_.size() == maxBatchLength || !keyWaiting()) placeBatch();
      } else if (action == EditKey::ignore) {
        if (!batch_.empty() && !keyWaiting()) placeBatch();
      } else {
        placeBatch();
        if (action == EditKey::enter) return finishLine();
        carryOut(action);
      }
    }
  }

 private:
  // A place on the screen: a row of the wrapped line and a column in it.
  struct Spot {
    std::size_t lineRow;
    int column;
  };

  // ---- keys ----

  KeyEvent nextKey() {
    if (ahead_) return std::exchange(ahead_, std::nullopt).value();
    if (!fromKeyboard_) return readInputKey();
    console_.showCursor(insertMode_);
    KeyEvent key = console_.waitKey();
    console_.hideCursor();
    return key;
  }

  // A redirected standard input is read a byte at a time, each byte standing
  // for the key of that code.
  KeyEvent readInputKey() {
    int byte = console_.readInputByte();
    if (byte < 0) raiseFailure(62, where_);
    return {KeyEvent::Kind::character, static_cast<std::uint8_t>(byte)};
  }

  // Whether another key is already waiting; a key taken to find out is kept
  // for the next round. Bytes of a redirected input are not read ahead, as
  // that could wait.
  bool keyWaiting() {
    if (ahead_) return true;
    if (!fromKeyboard_) return false;
    KeyEvent key;
    if (!console_.takeKeyEvent(key)) return false;
    ahead_ = key;
    return true;
  }

  void carryOut(EditKey action) {
    if (action == EditKey::toggleInsert) {
      insertMode_ = !insertMode_;
    } else if (!keepsInsertMode(action)) {
      insertMode_ = false;
    }
    switch (action) {
      case EditKey::refuse: console_.beep(); break;
      case EditKey::backspace: backspace(); break;
      case EditKey::deleteChar: deleteAt(position_); break;
      case EditKey::left: moveTo(position_ > 0 ? position_ - 1 : 0); break;
      case EditKey::right: right(); break;
      case EditKey::home: moveTo(0); break;
      case EditKey::end: moveTo(line_.size()); break;
      case EditKey::wordLeft: moveTo(wordStartBefore(position_)); break;
      case EditKey::wordRight: moveTo(wordStartAfter(position_)); break;
      case EditKey::eraseToEnd: eraseFrom(position_); break;
      case EditKey::eraseLine: eraseLine(); break;
      case EditKey::tab: place(Text(8 - position_ % 8, ' ')); break;
      case EditKey::labelRow: screen_.setLabelRow(!screen_.labelRowOn()); break;
      case EditKey::breakKey: breakLine(); break;
      default: break;  // Ins, Ctrl+J: the mode was all
    }
  }

  // ---- the line ----

  void placeBatch() {
    if (batch_.empty()) return;
    place(std::exchange(batch_, Text{}));
  }

  // Inserts or overwrites at the edit position; a line that would pass the
  // limit keeps its old content and only beeps.
  void place(const Text& characters) {
    std::size_t newLength = insertMode_
                                ? line_.size() + characters.size()
                                : std::max(line_.size(), position_ + characters.size());
    if (newLength > maxLineLength) {
      console_.beep();
      return;
    }
    std::size_t first = position_;
    if (insertMode_) {
      line_.insert(position_, characters);
    } else {
      line_.replace(position_, characters.size(), characters);
    }
    position_ += characters.size();
    showFrom(first);
  }

  // At position 0 this takes the character under the cursor instead.
  void backspace() {
    if (position_ > 0) --position_;
    deleteAt(position_);
  }

  void deleteAt(std::size_t at) {
    if (at < line_.size()) {
      line_.erase(at, 1);
      showFrom(at);
    } else {
      placeCursor();
    }
  }

  // At the end of the line Right adds a blank, as if it had been typed.
  void right() {
    if (position_ < line_.size()) {
      moveTo(position_ + 1);
    } else {
      place(" ");
    }
  }

  void eraseFrom(std::size_t at) {
    line_.resize(at);
    showFrom(at);
  }

  void eraseLine() {
    position_ = 0;
    eraseFrom(0);
  }

  void moveTo(std::size_t at) {
    position_ = at;
    placeCursor();
  }

  std::size_t wordStartBefore(std::size_t at) const {
    while (at > 0 && !isLetterOrDigit(line_[at - 1])) --at;
    while (at > 0 && isLetterOrDigit(line_[at - 1])) --at;
    return at;
  }

  std::size_t wordStartAfter(std::size_t at) const {
    while (at < line_.size() && isLetterOrDigit(line_[at])) ++at;
    while (at < line_.size() && !isLetterOrDigit(line_[at])) ++at;
    return at;
  }

  // The cursor stays where the edit position stood: the line end that
  // follows starts from there.
  Text finishLine() {
    if (!console_.outputIsConsole()) console_.putScreenText(line_);
    return std::move(line_);
  }

  [[noreturn]] void breakLine() {
    if (fromKeyboard_) {
      auto [row, column] = cursorSpot(line_.size());
      screen_.setCursor(row, column);
    }
    breakRun();
  }

  // ---- the echo ----

  Spot spotOf(std::size_t at) const {
    std::size_t linear = static_cast<std::size_t>(startColumn_ - 1) + at;
    std::size_t width = static_cast<std::size_t>(screen_.width());
    return {linear / width, static_cast<int>(linear % width) + 1};
  }

  // The cursor for an edit position. The end of a line that fills its last
  // row is the pending column after that row: the row below may not exist
  // yet, and a line end from there moves down once.
  std::pair<int, int> cursorSpot(std::size_t at) const {
    Spot spot = spotOf(at);
    if (spot.column == 1 && spot.lineRow > 0 && at == line_.size())
      return {rows_[spot.lineRow - 1], screen_.width() + 1};
    return {rows_[spot.lineRow], spot.column};
  }

  void placeCursor() {
    if (!fromKeyboard_) return;
    auto [row, column] = cursorSpot(position_);
    screen_.setCursor(row, column);
  }

  // Rewrites the line from `first` to its end, with blanks over what a longer
  // earlier line left, then puts the cursor back at the edit position.
  void showFrom(std::size_t first) {
    if (!fromKeyboard_) return;
    std::size_t end = std::max(line_.size(), shownLength_);
    for (std::size_t at = first; at < end; ++at)
      putAt(at, at < line_.size() ? static_cast<std::uint8_t>(line_[at]) : std::uint8_t{' '});
    shownLength_ = line_.size();
    placeCursor();
  }

  void putAt(std::size_t at, std::uint8_t code) {
    Spot spot = spotOf(at);
    if (spot.lineRow < rows_.size()) {
      screen_.setCursor(rows_[spot.lineRow], spot.column);
      screen_.putChar(code);
      return;
    }
    // A new row of the line: the screen wraps from the pending column of the
    // row before, scrolling the viewport when that row is the last one.
    int before = rows_[spot.lineRow - 1];
    screen_.setCursor(before, screen_.width() + 1);
    screen_.putChar(code);
    if (before == screen_.bottom() || before == screen_.height()) noteScroll();
    rows_.push_back(screen_.cursorRow());
  }

  // The line's rows inside the viewport moved up with it; row H never moves.
  void noteScroll() {
    for (int& row : rows_)
      if (row >= screen_.top() && row <= screen_.bottom()) row = std::max(screen_.top(), row - 1);
  }

  Console& console_;
  TextScreen& screen_;
  CallSite where_;
  bool fromKeyboard_;
  Text line_;
  std::size_t position_ = 0;
  bool insertMode_ = false;
  Text batch_;
  std::optional<KeyEvent> ahead_;
  int startColumn_;
  std::vector<int> rows_;  // screen row of each row of the wrapped line
  std::size_t shownLength_ = 0;
};

void skipBlanks(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
}

// `count` answers separated by commas, nothing but blanks after the last;
// nullopt when the line does not have that form.
std::optional<std::vector<Text>> splitAnswers(std::string_view line, int count) {
  std::vector<Text> answers;
  std::size_t at = 0;
  for (int index = 0; index < count; ++index) {
    if (index > 0) {
      if (at >= line.size() || line[at] != ',') return std::nullopt;
      ++at;
    }
    std::size_t consumed = 0;
    answers.push_back(extractFieldValue(line.substr(at), &consumed));
    at += consumed;
    skipBlanks(line, at);
  }
  if (at != line.size()) return std::nullopt;
  return answers;
}

}  // namespace

PromptedInput::PromptedInput(Console& console, FieldInput& fields)
    : console_(console), fields_(fields) {}

void PromptedInput::promptedInput(std::string_view prompt, PromptOptions options, int count,
                                  CallSite where) {
  fields_.endFieldInput();
  for (;;) {
    console_.putScreenText(prompt);
    if (!options.noQuestionMark) console_.putScreenText("? ");
    Text line = editLine(where);
    if (!options.stayOnLine) endAnswerLine();
    try {
      if (std::optional<std::vector<Text>> answers = splitAnswers(line, count)) {
        fields_.takeAnswers(std::move(*answers));
        return;
      }
    } catch (const Failure& failure) {
      // The one failure a run survives: the operator is asked again.
      console_.putScreenChar(lineEnd);
      console_.putScreenText(failureText(failure.code));
    }
    console_.putScreenChar(lineEnd);
    console_.putScreenText(failureText(textRedoFromStart));
    console_.putScreenChar(lineEnd);
  }
}

Text PromptedInput::editLine(CallSite where) { return LineEditor(console_, where).run(); }

// With standard output redirected the line end goes there, and the screen,
// which showed the editing, gets one of its own.
void PromptedInput::endAnswerLine() {
  console_.putScreenChar(lineEnd);
  if (!console_.outputIsConsole() && console_.inputIsConsole()) console_.screen().newLine();
}

}  // namespace vastor
