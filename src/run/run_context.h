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

struct RunContext {
  FileChannels& channels;
  FieldInput& fields;
  LineWriter& writer;
  Console& console;
  PromptedInput& prompt;
  Text tail;           // the command tail: the additional list's name, or empty
  int foundMark = 0;   // matchedMark once the current record has been matched
};

}  // namespace vastor
