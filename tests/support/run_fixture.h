// A whole run wired on fakes: an in-memory file system whose current
// directory is /BOARD, a console whose screen lives in memory (or whose text
// goes to a memory output), a keyboard fed by the test.
#pragma once

#include <string>
#include <utility>

#include "run/run_context.h"
#include "support/fake_file_system.h"
#include "support/fake_keyboard.h"
#include "support/memory_streams.h"

namespace vastor::testing {

struct RunFixture {
  explicit RunFixture(bool outputIsConsole = true, std::string inputBytes = {}, int height = 25)
      : input(std::move(inputBytes)),
        console(partsFor(outputIsConsole, height)),
        channels(files, &console),
        fields(channels),
        writer(channels, console.output()),
        prompt(console, fields),
        run{channels, fields, writer, console, prompt, {}} {}

  ConsoleParts partsFor(bool outputIsConsole, int height) {
    files.setCurrentDirectory("/BOARD");
    ConsoleParts parts;
    parts.inputIsConsole = true;
    parts.outputIsConsole = outputIsConsole;
    parts.keyboard = &keyboard;
    parts.input = &input;
    parts.output = &output;
    parts.height = height;
    return parts;
  }

  std::string file(const std::string& name) const { return files.contents("/BOARD/" + name); }
  void addFile(const std::string& name, std::string bytes) {
    files.addFile("/BOARD/" + name, std::move(bytes));
  }

  FakeFileSystem files;
  FakeKeyboard keyboard;
  MemoryInput input;
  MemoryOutput output;
  Console console;
  FileChannels channels;
  FieldInput fields;
  LineWriter writer;
  PromptedInput prompt;
  RunContext run;
};

}  // namespace vastor::testing
