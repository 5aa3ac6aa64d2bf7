// Print statements go to the console unless a channel has been selected, and
// a selection lasts only until the statement's line end. The console's line
// is measured by the screen (or by the redirected output's column); an output
// channel's by its own 8-bit column count, with no width limit.
#include "services/line_writer.h"

#include <cstddef>
#include <cstdint>

#include "services/text_screen.h"

namespace vastor {
namespace {

constexpr int zoneWidth = 14;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t blank = 32;

// Enough blanks for the longest zone advance, written as one piece.
constexpr std::string_view zoneBlanks = "              ";
static_assert(zoneBlanks.size() == zoneWidth);
static_assert(TextScreen::maxSide <= 255, "a text of 256 must fit on no console row");

// Where the print operation at hand writes: one output channel, or the
// console when `channel_` is null.
class PrintTarget {
 public:
  PrintTarget(FileChannels& channels, ConsoleOutput& console, int selected, CallSite where)
      : channels_(channels), console_(console), where_(where) {
    if (selected == 0) return;
    channel_ = channels.find(selected);
    // The selected channel was closed before the statement wrote to it.
    if (!channel_) raiseFailure(badFileNameOrNumber, where);
  }

  void writeText(std::string_view text) {
    if (channel_) {
      for (char c : text) writeChannelByte(static_cast<std::uint8_t>(c));
      return;
    }
    // The console takes the text as it would byte by byte: control
    // characters act and a row that runs past W wraps.
    ensureRoom(text.size());
    console_.putScreenText(text);
  }

  // Blanks up to the next 14-column zone, provided that zone has room for
  // its whole width; otherwise the line-room rule has ended the row.
  void advanceZone() {
    const int blanks = zoneWidth - column() % zoneWidth;
    if (!ensureRoom(static_cast<std::size_t>(blanks + zoneWidth))) return;
    writeText(zoneBlanks.substr(0, static_cast<std::size_t>(blanks)));
  }

  void endLine() {
    if (channel_) {
      writeChannelByte(carriageReturn);
      writeChannelByte(lineFeed);
    } else {
      console_.putScreenChar(carriageReturn);
    }
  }

 private:
  int column() const { return channel_ ? channel_->column : console_.column(); }

  // The line-room rule: whether n more positions fit on the current line.
  // When they do not, the line is ended first, unless nothing stands on it.
  // An output channel's line has no limit (its width, 255, means none). A
  // console of 255 columns still ends its rows, so the rule asks which
  // target it measures, never whether the width is 255.
  bool ensureRoom(std::size_t n) {
    if (channel_) return true;
    if (fitsOnRow(n)) return true;
    if (column() != 0) endLine();
    return false;
  }

  // A text of 256 or more never fits: the console is at most 255 columns
  // wide, so the room left on its row is below that.
  bool fitsOnRow(std::size_t n) const {
    const int room = console_.width() - column();
    return room >= 0 && n <= static_cast<std::size_t>(room);
  }

  // A binary channel passes the selection, but the channel refuses its
  // first byte (54).
  void writeChannelByte(std::uint8_t byte) {
    channels_.writeByte(*channel_, byte, where_);
    if (byte == carriageReturn) {
      channel_->column = 0;
    } else if (byte >= blank) {
      ++channel_->column;  // 8 bits: a long line is measured modulo 256
    }
  }

  FileChannels& channels_;
  ConsoleOutput& console_;
  CallSite where_;
  FileChannel* channel_ = nullptr;
};

}  // namespace

LineWriter::LineWriter(FileChannels& channels, ConsoleOutput console)
    : channels_(channels), console_(console) {}

void LineWriter::selectOutputChannel(int number, CallSite where) {
  const FileChannel* channel = channels_.find(number);
  if (!channel) raiseFailure(badFileNameOrNumber, where);
  if (channel->mode == ChannelMode::input) raiseFailure(badFileMode, where);
  selected_ = number;
}

void LineWriter::printJoined(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget(channels_, console_, selected_, where).writeText(text);
}

void LineWriter::printToZone(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget target(channels_, console_, selected_, where);
  target.writeText(text);
  target.advanceZone();
}

void LineWriter::printLine(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget target(channels_, console_, selected_, where);
  target.writeText(text);
  target.endLine();
  selected_ = 0;
}

}  // namespace vastor
