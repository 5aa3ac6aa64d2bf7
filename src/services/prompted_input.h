// The one place where the run reads typed text: a prompt, a small line
// editor on the screen (or the bytes of a redirected standard input), and the
// answers split by the field value rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/field_input.h"
#include "services/console.h"

namespace vastor {

struct PromptOptions {
  bool noQuestionMark = false;
  bool stayOnLine = false;
};

class PromptedInput {
 public:
  PromptedInput(Console& console, FieldInput& fields);

  // Shows the prompt, edits a line and leaves `count` answers as the source
  // of the field reads; asks again ("Redo from start") until the line fits.
  void promptedInput(std::string_view prompt, PromptOptions options, int count,
                     CallSite where = CallSite::current());
  // Edits one line, 0 to 255 characters, and returns it at Enter.
  Text editLine(CallSite where = CallSite::current());

 private:
  void endAnswerLine();

  Console& console_;
  FieldInput& fields_;
};

}  // namespace vastor
