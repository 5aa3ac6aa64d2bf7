// What the trimming run works with: the services it is written against and
// the little state that lives for the whole run.
#pragma once

#include <array>

#include "services/field_input.h"
#include "services/file_channels.h"
#include "services/line_writer.h"
#include "services/prompted_input.h"
#include "services/text_ops.h"
#include "services/console.h"
#include "run/list_memory.h"

namespace vastor {

// The run's channels.
constexpr int indexChannel = 1;
constexpr int downloadChannel = 2;
constexpr int matchChannel = 3;
constexpr int notFoundChannel = 4;
constexpr int listChannel = 5;

// The eight fields of one record of DOWNLOAD.TXT, numbered 1 to 8 as the
// operator knows them: field(5) is the file name, field(3) shown beside it.
struct DownloadRecord {
  std::array<Text, 8> fields;
  Text& field(int number) { return fields[number - 1]; }
  const Text& field(int number) const { return fields[number - 1]; }
};

// The record being handled has been matched.
constexpr int matchedMark = 23;

// How far the run got, for the line that tells the sysop how it ended.
struct RunTally {
  bool filesOpened = false;  // DOWNLOAD.NEW and NOTFOUND.LST were opened
  long read = 0;             // records read from DOWNLOAD.TXT
  long foundInIndex = 0;     // written to DOWNLOAD.NEW
  long foundInList = 0;      // written to DOWNLOAD.NEW
  long notFound = 0;         // written to NOTFOUND.LST
  long handled() const { return foundInIndex + foundInList + notFound; }
};

struct RunContext {
  FileChannels& channels;
  FieldInput& fields;
  LineWriter& writer;
  Console& console;
  PromptedInput& prompt;
  Text tail;           // the command tail: the additional list's name, or empty
  int foundMark = 0;   // matchedMark once the current record has been matched
  // No console text at all: nothing is built for the screen.
  bool quiet = false;
  // The help text goes on with the program's Linux options.
  bool optionsInHelp = false;
  RunTally tally{};
  ListMemory list{};  // the additional list's lines as last read
};

}  // namespace vastor
