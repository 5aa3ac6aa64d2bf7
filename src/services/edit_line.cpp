/*
 * Turns a key event into an editing action and applies that action to a line of text, its edit
 * position and its insert setting. classify sorts events by kind and sends character codes and
 * scan codes through separate tables; stored characters then go to place, editing actions to
 * apply. Both return an Edit that tells the echo what to redraw. Until take moves the text away,
 * the position stays between 0 and the text's size, and each routine that shortens the text or
 * moves the position has to keep it there.
 */
#include "services/edit_line.h"

#include <algorithm>

#include "platform/pc_keys.h"

namespace vastor {
namespace {

constexpr std::size_t tabStop = 8;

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

// Control codes are settled by their own table first, so pc::isNoCharacter is asked only about
// codes from 32 up.
EditKey classifyCharacter(std::uint8_t code) {
  if (code < 32) return classifyControl(code);
  if (pc::isNoCharacter(code)) return EditKey::ignore;
  return EditKey::store;
}

// The extended keys with an action; every other key the poll takes beeps,
// but a function key alone does nothing (its label is empty), and keys the
// poll drops do nothing either.
EditKey classifyExtended(std::uint8_t scan) {
  switch (scan) {
    case pc::home.plain: return EditKey::home;
    case pc::left.plain: return EditKey::left;
    case pc::right.plain: return EditKey::right;
    case pc::end.plain: return EditKey::end;
    case pc::insert.plain: return EditKey::toggleInsert;
    case pc::del.plain: return EditKey::deleteChar;
    case pc::left.ctrl: return EditKey::wordLeft;
    case pc::right.ctrl: return EditKey::wordRight;
    case pc::end.ctrl: return EditKey::eraseToEnd;
    default: break;
  }
  // Only scan codes without an action get this far; a key such as Home has returned already.
  if (!pc::isPolledKey(scan) || pc::isPlainFunctionKey(scan)) return EditKey::ignore;
  return EditKey::refuse;
}

// ASCII only: a byte of 128 or above counts as a gap between words, even if it shows as a letter.
bool isLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keys that leave insert mode as it is; every other editing key switches it
// off (Ins toggles it).
bool keepsInsertMode(EditKey key) {
  // A new EditKey falls to the default and switches insert mode off unless it is listed here.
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

Edit showTail(std::size_t from) { return {Edit::Show::tail, from, false}; }
Edit showCursor() { return {Edit::Show::cursor, 0, false}; }
Edit beep() { return {Edit::Show::nothing, 0, true}; }

}  // namespace

EditKey classify(const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Kind::character: return classifyCharacter(key.code);
    case KeyEvent::Kind::extended: return classifyExtended(key.code);
    case KeyEvent::Kind::breakKey: return EditKey::breakKey;
  }
  return EditKey::ignore;
}

// The new length is worked out before anything changes, so a refused edit leaves the position
// alone too. With 10 characters, position 8 and 4 typed, inserting gives 14 and writing over gives
// max(10, 12) = 12.
Edit EditLine::place(const Text& characters) {
  const std::size_t newLength = insertMode_
                                    ? text_.size() + characters.size()
                                    : std::max(text_.size(), position_ + characters.size());
  if (newLength > maxLength) return beep();
  const std::size_t first = position_;
  if (insertMode_) {
    text_.insert(position_, characters);
  } else {
    // The count may run past the end of the text; replace then takes what is there and the line
    // grows.
    text_.replace(position_, characters.size(), characters);
  }
  position_ += characters.size();
  return showTail(first);
}

// The insert setting is switched before the action runs, so place already sees the new one.
Edit EditLine::apply(EditKey key) {
  switchInsertMode(key);
  switch (key) {
    case EditKey::refuse: return beep();
    case EditKey::backspace: return backspace();
    case EditKey::deleteChar: return deleteAt(position_);
    // The position is unsigned: without the test, Left at 0 would wrap round to a huge value.
    case EditKey::left: return moveTo(position_ > 0 ? position_ - 1 : 0);
    case EditKey::right: return right();
    case EditKey::home: return moveTo(0);
    case EditKey::end: return moveTo(text_.size());
    case EditKey::wordLeft: return moveTo(wordStartBefore(position_));
    case EditKey::wordRight: return moveTo(wordStartAfter(position_));
    case EditKey::eraseToEnd: return eraseFrom(position_);
    case EditKey::eraseLine: return eraseLine();
    // Blanks up to the next multiple of 8: three from position 5, eight from position 8. They go
    // through place, so they write over text when insert mode is off, and from position 250 the
    // six blanks would make 256 and are refused.
    case EditKey::tab: return place(Text(tabStop - position_ % tabStop, ' '));
    default: return {};  // Ins, Ctrl+J: the mode was all
  }
}

void EditLine::switchInsertMode(EditKey key) {
  if (key == EditKey::toggleInsert) {
    insertMode_ = !insertMode_;
  } else if (!keepsInsertMode(key)) {
    insertMode_ = false;
  }
}

// At position 0 this takes the character under the cursor instead.
Edit EditLine::backspace() {
  if (position_ > 0) --position_;
  return deleteAt(position_);
}

Edit EditLine::deleteAt(std::size_t at) {
  // Covers Del at the end of the line and Backspace on an empty one.
  if (at >= text_.size()) return showCursor();
  text_.erase(at, 1);
  return showTail(at);
}

// At the end of the line Right adds a blank, as if it had been typed.
Edit EditLine::right() {
  if (position_ < text_.size()) return moveTo(position_ + 1);
  return place(" ");
}

Edit EditLine::eraseFrom(std::size_t at) {
  text_.resize(at);
  return showTail(at);
}

Edit EditLine::eraseLine() {
  // Without this the position would lie beyond the emptied text.
  position_ = 0;
  return eraseFrom(0);
}

// There is no range check here; callers pass a value from 0 to the text's size.
Edit EditLine::moveTo(std::size_t at) {
  position_ = at;
  return showCursor();
}

// Skips the gap to the left, then the word before it. In "ab, cd", position 6 leads to 4, and 4
// leads to 0.
std::size_t EditLine::wordStartBefore(std::size_t at) const {
  while (at > 0 && !isLetterOrDigit(text_[at - 1])) --at;
  while (at > 0 && isLetterOrDigit(text_[at - 1])) --at;
  return at;
}

// Skips the rest of the word, then the gap. In "ab, cd", position 0 leads to 4, and 4 leads to 6,
// the end of the line.
std::size_t EditLine::wordStartAfter(std::size_t at) const {
  while (at < text_.size() && isLetterOrDigit(text_[at])) ++at;
  while (at < text_.size() && !isLetterOrDigit(text_[at])) ++at;
  return at;
}

}  // namespace vastor
