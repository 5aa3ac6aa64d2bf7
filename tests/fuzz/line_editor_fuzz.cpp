// Keys through the line editor, line after line. The first bytes pick the
// key source (the keyboard or a redirected standard input), whether standard
// output is the console, the screen's width and height and where the cursor
// starts; the rest are keys: from the keyboard E0 and a scan code is an
// extended key, 00 the break key, any other byte that character. An answer
// never passes 255 characters, and a line that had room below its start
// without scrolling stands on the screen as the answer says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/prompted_input.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

using fuzzing::require;

constexpr std::size_t longestAnswer = 255;
constexpr std::size_t setupBytes = 5;

void queueKeys(testing::FakeKeyboard& keyboard, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == 0xE0 && at + 1 < bytes.size()) {
      keyboard.pressExtended(static_cast<std::uint8_t>(bytes[++at]));
    } else if (byte == 0) {
      keyboard.pressBreak();
    } else {
      keyboard.type(std::string_view(&bytes[at], 1));
    }
  }
  keyboard.type("\r");  // every edit ends
}

// Where the echo put each character, when even the longest answer fits
// between the start and the viewport's last row.
void checkEcho(const TextScreen& screen, int row, int column, const Text& answer) {
  const int width = screen.width();
  const int lastLineRow = (column - 1 + static_cast<int>(longestAnswer) - 1) / width;
  if (row + lastLineRow > screen.bottom()) return;
  for (std::size_t at = 0; at < answer.size(); ++at) {
    const int linear = column - 1 + static_cast<int>(at);
    require(screen.cellCode(row + linear / width, linear % width + 1) ==
                static_cast<std::uint8_t>(answer[at]),
            "the screen shows the answer");
  }
}

// A console of the chosen shape on fakes, with the keys or input queued.
struct Editing {
  Editing(const std::uint8_t* setup, std::string_view keys)
      : fromKeyboard((setup[0] & 1) != 0), input(fromKeyboard ? "" : std::string(keys)),
        console(partsFor(setup)), channels(files, &console), fields(channels),
        prompt(console, fields) {
    if (fromKeyboard) queueKeys(keyboard, keys);
  }

  ConsoleParts partsFor(const std::uint8_t* setup) {
    ConsoleParts parts;
    parts.inputIsConsole = fromKeyboard;
    parts.outputIsConsole = (setup[0] & 2) != 0;
    parts.keyboard = fromKeyboard ? &keyboard : nullptr;
    parts.input = &input;
    parts.output = &output;
    parts.width = setup[1] % 255 + 1;
    parts.height = setup[2] % 254 + 2;
    parts.startColumn = setup[3] % (parts.width + 1) + 1;
    parts.startRow = setup[4] % parts.height + 1;
    return parts;
  }

  bool fromKeyboard;
  testing::FakeKeyboard keyboard;
  testing::MemoryInput input;
  testing::MemoryOutput output;
  Console console;
  testing::FakeFileSystem files;
  FileChannels channels;
  FieldInput fields;
  PromptedInput prompt;
};

void editLines(Editing& editing) {
  TextScreen& screen = editing.console.screen();
  try {
    while (!editing.fromKeyboard || editing.keyboard.waiting() > 0) {
      const int row = screen.cursorRow();
      const int column = screen.cursorColumn();
      const Text answer = editing.prompt.editLine();
      require(answer.size() <= longestAnswer, "an answer is at most 255 characters");
      if (editing.fromKeyboard) checkEcho(screen, row, column, answer);
      screen.newLine();
    }
  } catch (const Failure& failure) {
    require(!editing.fromKeyboard && fuzzing::failureNumber(failure) == 62,
            "only a redirected input runs out");
  } catch (const RunEnd& end) {
    require(end.kind == EndKind::breakKey, "the break key is the only end");
  }
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  if (size < setupBytes) return 0;
  Editing editing(data, std::string_view(reinterpret_cast<const char*>(data + setupBytes),
                                         size - setupBytes));
  editLines(editing);
  return 0;
}
