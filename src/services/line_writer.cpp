// Print statements go to the console unless a channel has been selected, and
// a selection lasts only until the statement's line end. The console's line
// is measured by the screen (or by the redirected output's column); an output
// channel's by the writer's 8-bit column count for it, with no width limit.
#include "services/line_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "services/text_screen.h"

namespace vastor {
namespace {

constexpr int zoneWidth = 14;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t blank = 32;
constexpr std::string_view lineEnd = "\r\n";

// Enough blanks for the longest zone advance, written as one piece.
constexpr std::string_view zoneBlanks = "              ";
static_assert(zoneBlanks.size() == zoneWidth);
static_assert(TextScreen::maxSide <= 255, "a text of 256 must fit on no console row");

}  // namespace

// Where the print operation at hand writes: one output channel, or the
// console when `channel_` is 0.
class LineWriter::PrintTarget {
 public:
  PrintTarget(LineWriter& writer, CallSite where)
      : channels_(writer.channels_), console_(writer.console_), channel_(writer.selected_),
        where_(where) {
    if (channel_ == 0) return;
    const std::uint32_t opening = channels_.openingOf(channel_);
    // The selected channel was closed before the statement wrote to it.
    if (opening == 0) raiseFailure(badFileNameOrNumber, where);
    ChannelLine& line = writer.channelLines_[static_cast<std::size_t>(channel_)];
    // A channel opened anew under the number starts a line of its own.
    if (line.opening != opening) line = ChannelLine{opening, 0};
    column_ = &line.column;
  }

  void writeText(std::string_view text) {
    if (channel_ != 0) {
      writeChannelText(text);
      return;
    }
    // The console takes the text as it would byte by byte: control
    // characters act and a row that runs past W wraps.
    ensureRoom(text.size());
    console_.putScreenText(text);
  }

  // writeText for text without a byte below 32.
  void writePlainText(std::string_view text) {
    if (channel_ != 0) {
      writeChannelText(text);
      return;
    }
    ensureRoom(text.size());
    console_.putPlainText(text);
  }

  // The line-room rule for a text of n positions, as writeText applies it.
  void makeRoom(std::size_t n) { ensureRoom(n); }

  // Blanks up to the next 14-column zone, provided that zone has room for
  // its whole width; otherwise the line-room rule has ended the row.
  void advanceZone() {
    const int blanks = zoneWidth - column() % zoneWidth;
    if (!ensureRoom(static_cast<std::size_t>(blanks + zoneWidth))) return;
    const std::string_view text = zoneBlanks.substr(0, static_cast<std::size_t>(blanks));
    if (channel_ != 0) {
      writeChannelText(text);
    } else {
      console_.putPlainText(text);  // room was made above
    }
  }

  void endLine() {
    if (channel_ != 0) {
      writeChannelText(lineEnd);
    } else {
      console_.putScreenChar(carriageReturn);
    }
  }

 private:
  int column() const { return channel_ != 0 ? *column_ : console_.column(); }

  // The line-room rule: whether n more positions fit on the current line.
  // When they do not, the line is ended first, unless nothing stands on it.
  // An output channel's line has no limit (its width, 255, means none). A
  // console of 255 columns still ends its rows, so the rule asks which
  // target it measures, never whether the width is 255.
  bool ensureRoom(std::size_t n) {
    if (channel_ != 0) return true;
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
  void writeChannelText(std::string_view text) {
    channels_.writeText(channel_, text, where_);
    for (const char c : text) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte == carriageReturn) {
        *column_ = 0;
      } else if (byte >= blank) {
        ++*column_;  // 8 bits: a long line is measured modulo 256
      }
    }
  }

  FileChannels& channels_;
  ConsoleOutput& console_;
  int channel_;
  CallSite where_;
  std::uint8_t* column_ = nullptr;  // the selected channel's
};

LineWriter::LineWriter(FileChannels& channels, ConsoleOutput console)
    : channels_(channels), console_(console) {}

void LineWriter::selectOutputChannel(int number, CallSite where) {
  const std::optional<ChannelMode> mode = channels_.modeOf(number);
  if (!mode) raiseFailure(badFileNameOrNumber, where);
  if (*mode == ChannelMode::input) raiseFailure(badFileMode, where);
  selected_ = number;
}

void LineWriter::printJoined(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget(*this, where).writeText(text);
}

void LineWriter::printToZone(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget target(*this, where);
  target.writeText(text);
  target.advanceZone();
}

void LineWriter::printLine(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget target(*this, where);
  target.writeText(text);
  target.endLine();
  selected_ = 0;
}

void LineWriter::printPlainLine(std::string_view text, CallSite where) {
  if (dropped()) return;
  PrintTarget target(*this, where);
  target.writePlainText(text);
  target.endLine();
  selected_ = 0;
}

CandidateLine LineWriter::captureCandidateLine(const CapturedText& start, std::size_t length,
                                               std::string_view status, CallSite where) {
  if (selected_ != 0) throw std::logic_error("a progress line taken while a channel is selected");
  CandidateLine line;
  line.length = length;
  console_.beginCapture();
  console_.replay(start);
  PrintTarget target(*this, where);
  target.makeRoom(length);
  line.head = console_.splitCapture();
  // Any bytes of the candidate's length stand for it: the piece they fill
  // is left out, and the candidate itself is written in its place.
  console_.putPlainText(std::string(length, 'N'));
  console_.splitCapture();
  target.advanceZone();
  target.writePlainText(status);
  target.endLine();
  line.tail = console_.endCapture();
  return line;
}

void LineWriter::printCandidateLine(const CandidateLine& line, std::string_view candidate) {
  if (dropped()) return;
  if (candidate.size() != line.length)
    throw std::logic_error("a candidate written into a progress line not taken for it");
  console_.replayAround(line.head, candidate, line.tail);
}

}  // namespace vastor
