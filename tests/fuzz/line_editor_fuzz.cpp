// Keys through the edit line, and through the whole line editor line after
// line. The first bytes pick the key source (bit 0: the keyboard, else a
// redirected standard input read by prompts of 1 to 4 answers, bits 2 and 3,
// with the options of bits 4 and 5), whether standard output is the console
// (bit 1), the screen's width and height and where the cursor starts; the
// rest are keys: from the keyboard E0 and a scan code is an extended key, 00
// the break key, any other byte that character. An answer never passes 255
// characters, and a line that had room below its start without scrolling
// stands on the screen as the answer says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "services/edit_line.h"
#include "services/prompted_input.h"
#include "support/failure_of.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor {
namespace {

using fuzzing::require;

constexpr std::size_t longestAnswer = 255;
constexpr std::size_t setupBytes = 5;

std::vector<KeyEvent> keysOf(std::string_view bytes) {
  std::vector<KeyEvent> keys;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == 0xE0 && at + 1 < bytes.size()) {
      keys.push_back({KeyEvent::Kind::extended, static_cast<std::uint8_t>(bytes[++at])});
    } else if (byte == 0) {
      keys.push_back({KeyEvent::Kind::breakKey, 0});
    } else {
      keys.push_back({KeyEvent::Kind::character, byte});
    }
  }
  return keys;
}

// The edit line alone, key by key: never past 255 characters, and the edit
// position never past the end of the line.
void checkEditLine(const std::vector<KeyEvent>& keys) {
  EditLine line;
  for (const KeyEvent& key : keys) {
    const EditKey action = classify(key);
    if (action == EditKey::store) {
      line.place(Text(1, static_cast<char>(key.code)));
    } else if (action != EditKey::ignore) {
      line.apply(action);
    }
    require(line.text().size() <= longestAnswer, "the edit line keeps to 255 characters");
    require(line.position() <= line.text().size(), "the edit position stays on the line");
  }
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
    if (!fromKeyboard) return;
    for (const KeyEvent& key : keysOf(keys)) keyboard.press(key);
    keyboard.type("\r");  // every edit ends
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

// Line after line from the keyboard, each answer checked on the screen.
void editLines(Editing& editing) {
  TextScreen& screen = editing.console.editing().screen();
  while (editing.keyboard.waiting() > 0) {
    const int row = screen.cursorRow();
    const int column = screen.cursorColumn();
    const Text answer = editing.prompt.editLine();
    require(answer.size() <= longestAnswer, "an answer is at most 255 characters");
    checkEcho(screen, row, column, answer);
    screen.newLine();
  }
}

// Prompt after prompt on a redirected standard input until its bytes run
// out: each leaves exactly its count of answers, which with their commas
// came from one line of at most 255 characters.
void answerPrompts(Editing& editing, std::uint8_t setup) {
  const int count = (setup >> 2 & 3) + 1;
  const PromptOptions options{(setup & 16) != 0, (setup & 32) != 0};
  const int failure = testing::failureOf([&] {
    for (;;) {
      editing.prompt.promptedInput("Answer", options, count);
      Text answer;
      std::size_t length = static_cast<std::size_t>(count - 1);
      for (int i = 0; i < count; ++i) {
        editing.fields.readTextField(answer);
        length += answer.size();
      }
      require(length <= longestAnswer, "the answers come from at most 255 characters");
      require(testing::failureOf([&] { editing.fields.readTextField(answer); }) == 62,
              "a prompt leaves exactly its answers");
    }
  });
  require(failure == 62, "prompts end only when the input runs out");
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  if (size < setupBytes) return 0;
  const std::string_view keys(reinterpret_cast<const char*>(data + setupBytes), size - setupBytes);
  checkEditLine(keysOf(keys));
  Editing editing(data, keys);
  try {
    if (editing.fromKeyboard) {
      editLines(editing);
    } else {
      answerPrompts(editing, data[0]);
    }
  } catch (const RunEnd& end) {
    fuzzing::require(end.kind == EndKind::breakKey, "the break key is the only end");
  }
  return 0;
}
