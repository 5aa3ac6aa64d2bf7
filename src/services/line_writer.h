// The only way the run writes text: to the console or to one selected output
// channel, each print followed by nothing, a zone advance (blanks to the next
// 14-column zone) or a line end, after the line-room rule.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "services/file_channels.h"
#include "services/console.h"

namespace vastor {

class LineWriter {
 public:
  LineWriter(FileChannels& channels, ConsoleOutput console);

  void selectOutputChannel(int number, CallSite where = CallSite::current());
  void printJoined(std::string_view text, CallSite where = CallSite::current());
  void printToZone(std::string_view text, CallSite where = CallSite::current());
  void printLine(std::string_view text, CallSite where = CallSite::current());
  // printLine for text the caller knows holds no byte below 32 (a fixed
  // status): the console does not look at its bytes again.
  void printPlainLine(std::string_view text, CallSite where = CallSite::current());
  // From now on prints to the console do nothing at all; those to a
  // channel are as before.
  void silenceConsole() { consoleSilent_ = true; }

  // The console text of the prints between these two calls, taken instead
  // of shown, and written again by replay (ConsoleOutput::beginCapture says
  // why that does what the prints would do, and where it may be done).
  void beginConsoleCapture() { console_.beginCapture(); }
  CapturedText endConsoleCapture() { return console_.endCapture(); }
  void replay(const CapturedText& text) {
    if (!dropped()) console_.replay(text);
  }

 private:
  class PrintTarget;
  // The column of an output channel's line, for the opening of the channel
  // it was counted on.
  struct ChannelLine {
    std::uint32_t opening = 0;
    std::uint8_t column = 0;
  };

  bool dropped() const { return selected_ == 0 && consoleSilent_; }
  FileChannels& channels_;
  ConsoleOutput console_;
  int selected_ = 0;  // 0: the console
  bool consoleSilent_ = false;
  std::array<ChannelLine, 256> channelLines_{};
};

}  // namespace vastor
