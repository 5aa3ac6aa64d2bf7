// The only way the run writes text: to the console or to one selected output
// channel, each print followed by nothing, a zone advance (blanks to the next
// 14-column zone) or a line end, after the line-room rule.
#pragma once

#include <string_view>

#include "services/file_channels.h"
#include "services/console.h"

namespace vastor {

class LineWriter {
 public:
  LineWriter(FileChannels& channels, Console& console);

  void selectOutputChannel(int number, CallSite where = CallSite::current());
  void printJoined(std::string_view text, CallSite where = CallSite::current());
  void printToZone(std::string_view text, CallSite where = CallSite::current());
  void printLine(std::string_view text, CallSite where = CallSite::current());

 private:
  FileChannels& channels_;
  Console& console_;
  int selected_ = 0;  // 0: the console
};

}  // namespace vastor
