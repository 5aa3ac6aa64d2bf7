// The line the operator edits at a prompt, as plain state: up to 255
// characters, the edit position, the insert setting, and the key table that
// says what each key does to them. Nothing here touches the console: the echo
// (services/line_echo.h) shows the state, the prompted input feeds the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/keyboard.h"
#include "services/text_ops.h"

namespace vastor {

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

// The key table.
EditKey classify(const KeyEvent& key);

// What an edit asks of the echo: nothing, the cursor put at the edit
// position, or the line rewritten from `from` to its end; and whether to beep.
struct Edit {
  enum class Show { nothing, cursor, tail };
  Show show = Show::nothing;
  std::size_t from = 0;
  bool beep = false;
};

class EditLine {
 public:
  static constexpr std::size_t maxLength = 255;

  const Text& text() const { return text_; }
  std::size_t position() const { return position_; }
  bool insertMode() const { return insertMode_; }

  // Places typed characters at the edit position: inserted or written over
  // as the insert setting says. A line that would pass the limit keeps its
  // old content and only beeps.
  Edit place(const Text& characters);
  // Carries out an editing key (anything the table does not store or
  // ignore); Enter, Ctrl+T and the break key only set the insert mode here,
  // the rest of what they do is the editor's.
  Edit apply(EditKey key);
  // The finished line; the state is spent.
  Text take() { return std::move(text_); }

 private:
  void switchInsertMode(EditKey key);
  Edit backspace();
  Edit deleteAt(std::size_t at);
  Edit right();
  Edit eraseFrom(std::size_t at);
  Edit eraseLine();
  Edit moveTo(std::size_t at);
  std::size_t wordStartBefore(std::size_t at) const;
  std::size_t wordStartAfter(std::size_t at) const;

  Text text_;
  std::size_t position_ = 0;
  bool insertMode_ = false;
};

}  // namespace vastor
