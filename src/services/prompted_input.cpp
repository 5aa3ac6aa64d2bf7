// The prompted input and its line editor. The editor feeds keys to the edit
// line, gathering characters typed in a row into one batch, and has the echo
// show each change while standard input is the console.
#include "services/prompted_input.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/edit_line.h"
#include "services/line_echo.h"

namespace vastor {
namespace {

constexpr std::size_t maxBatchLength = 16;
constexpr std::uint8_t lineEnd = 13;
constexpr int inputLineFeed = 10;

class LineEditor {
 public:
  LineEditor(Console& console, CallSite where)
      : keys_(console.keys()),
        editing_(console.editing()),
        output_(console.output()),
        where_(where),
        fromKeyboard_(keys_.inputIsConsole()),
        echo_(editing_.screen()) {}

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
  KeyEvent nextKey() {
    if (ahead_) return std::exchange(ahead_, std::nullopt).value();
    if (!fromKeyboard_) return readInputKey();
    editing_.showCursor(line_.insertMode());
    KeyEvent key = keys_.waitKey();
    editing_.hideCursor();
    return key;
  }

  // A redirected standard input is read a byte at a time, each byte standing
  // for the key of that code, except that an LF is Enter: text from a Unix
  // program (`yes`, a here-document) ends its lines with LF alone. A CR LF
  // stays CR, then LF: the LF is left for whatever reads next, as before.
  KeyEvent readInputKey() {
    int byte = keys_.readInputByte();
    if (byte < 0) raiseFailure(inputPastEnd, where_);
    if (byte == inputLineFeed) byte = lineEnd;
    return {KeyEvent::Kind::character, static_cast<std::uint8_t>(byte)};
  }

  // Whether another key is already waiting; a key taken to find out is kept
  // for the next round. Bytes of a redirected input are not read ahead, as
  // that could wait.
  bool keyWaiting() {
    if (ahead_) return true;
    if (!fromKeyboard_) return false;
    KeyEvent key;
    if (!keys_.takeKeyEvent(key)) return false;
    ahead_ = key;
    return true;
  }

  void placeBatch() {
    if (batch_.empty()) return;
    show(line_.place(std::exchange(batch_, Text{})));
  }

  void carryOut(EditKey action) {
    show(line_.apply(action));
    if (action == EditKey::labelRow) editing_.toggleLabelRow();
    if (action == EditKey::breakKey) breakLine();
  }

  void show(const Edit& edit) {
    if (edit.beep) editing_.beep();
    if (!fromKeyboard_) return;
    if (edit.show == Edit::Show::tail) echo_.showFrom(line_.text(), edit.from, line_.position());
    if (edit.show == Edit::Show::cursor) echo_.placeCursor(line_.text(), line_.position());
  }

  // The cursor stays where the edit position stood: the line end that
  // follows starts from there.
  Text finishLine() {
    if (!editing_.outputIsConsole()) output_.putScreenText(line_.text());
    return line_.take();
  }

  [[noreturn]] void breakLine() {
    if (fromKeyboard_) echo_.placeCursor(line_.text(), line_.text().size());
    breakRun();
  }

  ConsoleKeys keys_;
  ConsoleEditing editing_;
  ConsoleOutput output_;
  CallSite where_;
  bool fromKeyboard_;
  EditLine line_;
  LineEcho echo_;
  Text batch_;
  std::optional<KeyEvent> ahead_;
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
    ConsoleOutput out = console_.output();
    out.putScreenText(prompt);
    if (!options.noQuestionMark) out.putScreenText("? ");
    Text line = editLine(where);
    if (!options.stayOnLine) endAnswerLine();
    try {
      if (std::optional<std::vector<Text>> answers = splitAnswers(line, count)) {
        fields_.takeAnswers(std::move(*answers));
        return;
      }
    } catch (const Failure& failure) {
      // The one failure a run survives: the operator is asked again.
      out.putScreenChar(lineEnd);
      out.putScreenText(failureText(failure.code));
    }
    out.putScreenChar(lineEnd);
    out.putScreenText(failureText(textRedoFromStart));
    out.putScreenChar(lineEnd);
  }
}

Text PromptedInput::editLine(CallSite where) { return LineEditor(console_, where).run(); }

// With standard output redirected the line end goes there, and the screen,
// which showed the editing, gets one of its own.
void PromptedInput::endAnswerLine() {
  console_.output().putScreenChar(lineEnd);
  ConsoleEditing editing = console_.editing();
  if (!editing.outputIsConsole() && console_.keys().inputIsConsole()) editing.screen().newLine();
}

}  // namespace vastor
