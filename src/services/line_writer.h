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

// A progress line for candidates of one length, taken once and written for
// each of them: the console text before the candidate and after it.
struct CandidateLine {
  CapturedText head;  // the line's start, and the line end the line-room rule may put next
  CapturedText tail;  // the zone advance, the status and its line end
  std::size_t length = 0;
};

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

  // What replaying `start` and then printToZone of a candidate of `length`
  // bytes, none below 32, and printPlainLine of `status` print on the
  // console, taken as a CandidateLine from where the cursor stands. Such a
  // candidate's bytes only move the column on, so whichever they are, the
  // text around them is the same.
  CandidateLine captureCandidateLine(const CapturedText& start, std::size_t length,
                                     std::string_view status,
                                     CallSite where = CallSite::current());
  // Those prints for one candidate of the line's length and without a byte
  // below 32 (the caller has looked), from where the line was taken, as
  // three pieces of console text.
  void printCandidateLine(const CandidateLine& line, std::string_view candidate);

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
