/*
 * Renders a decoded index as aligned text or as one JSON document, without judging it. Both forms
 * print the head's count as stored but walk the records that were decoded, so the two numbers can
 * differ for a damaged index.
 */
#include "index_tool/index_dump.h"

#include <cstdio>

#include "index_tool/shown_bytes.h"

namespace vastor::index_tool {
namespace {

// Letters count from 1, so 1 gives 'A' (65) and 26 gives 'Z'.
char letterName(int letter) { return static_cast<char>(64 + letter); }

std::string recordLine(int number, const IndexRecord& record) {
  const std::string name = shownBytes(displayName(record.storedName));
  char line[64];
  std::snprintf(line, sizeof line, "%6d  ", number);
  std::string text = line;
  text += name;
  // Pads to 12, the length of a full 8.3 name with its dot. The test keeps the unsigned
  // subtraction from wrapping when escapes make a name longer; such a name just pushes its value
  // to the right.
  text += std::string(name.size() < 12 ? 12 - name.size() : 0, ' ');
  std::snprintf(line, sizeof line, " %6d\n", record.value);
  return text + line;
}

}  // namespace

std::string dumpText(const IndexContents& index) {
  std::string text = "length: " + std::to_string(index.length) + " bytes\n";
  text += "record count: " + std::to_string(index.count) + "\n";
  text += "letter starts:";
  for (int letter = 1; letter <= 26; ++letter) {
    text += ' ';
    text += letterName(letter);
    text += '=';
    text += std::to_string(index.starts[letter]);
  }
  text += "\nrecord  name           area\n";
  for (std::size_t r = 0; r < index.records.size(); ++r)
    text += recordLine(static_cast<int>(r), index.records[r]);
  return text;
}

std::string dumpJson(const IndexContents& index) {
  std::string json = "{\"length\": " + std::to_string(index.length) +
                     ", \"count\": " + std::to_string(index.count) + ", \"letterStarts\": {";
  for (int letter = 1; letter <= 26; ++letter) {
    if (letter > 1) json += ", ";
    json += '"';
    json += letterName(letter);
    json += "\": ";
    json += std::to_string(index.starts[letter]);
  }
  json += "}, \"records\": [";
  for (std::size_t r = 0; r < index.records.size(); ++r) {
    if (r > 0) json += ",";
    json += "\n  {\"number\": " + std::to_string(r) +
            ", \"name\": " + jsonString(displayName(index.records[r].storedName)) +
            ", \"area\": " + std::to_string(index.records[r].value) + "}";
  }
  // Without records the array closes on the same line as "[]"; otherwise the bracket gets a line
  // of its own.
  return json + (index.records.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace vastor::index_tool
