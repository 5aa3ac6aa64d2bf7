// The field reader, the end-of-file test and the line reader, all on top of
// the byte reader of a text input channel. Outside quotes a CR ends a field
// or a line and takes one LF after it along, and an LF that no CR took along
// does the same with one CR after it, so DOS (CR LF) and Unix (LF) text read
// alike; NUL bytes vanish; byte 26 is the end of the file.
#include "services/field_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace vastor {
namespace {

constexpr int endOfFile = -1;
constexpr int carriageReturn = 13;
constexpr int lineFeed = 10;
constexpr int blank = 32;
constexpr int quote = '"';
constexpr int comma = ',';

// Raw field and line text is gathered in one small fixed area and joined
// into the text only when the area fills and at the end, so a long field
// costs a handful of appends rather than one per byte. Measured on 300,000
// records read through FieldInput: with user and file names of 40 to 200
// bytes it reads about a tenth faster than push_back into the text (and a
// little faster than push_back after reserve(255)); with short names, which
// the text holds without allocating, all three are within a few percent.
class WorkArea {
 public:
  explicit WorkArea(CallSite where) : where_(where) {}

  void append(int byte) {
    // A text holds at most 32,767 bytes, so raw text stops one short of it.
    if (text_.size() + used_ + 1 >= maxTextLength) raiseFailure(illegalFunctionCall, where_);
    if (used_ == area_.size()) flush();
    area_[used_++] = static_cast<char>(byte);
  }

  void append(std::string_view run) {
    if (run.empty()) return;
    if (text_.size() + used_ + run.size() >= maxTextLength) raiseFailure(illegalFunctionCall, where_);
    if (run.size() > area_.size() - used_) flush();
    if (run.size() > area_.size()) {
      text_.append(run);
      return;
    }
    std::memcpy(area_.data() + used_, run.data(), run.size());
    used_ += run.size();
  }

  Text take() {
    flush();
    return std::move(text_);
  }

 private:
  void flush() {
    text_.append(area_.data(), used_);
    used_ = 0;
  }

  CallSite where_;
  // Left unset: only the bytes below used_ are ever read, and a field or a
  // line is read for every record (and every line of the list, each time).
  std::array<char, 255> area_;
  std::size_t used_ = 0;
  Text text_;
};

// A failure in reading a channel's text is a failure of its file.
void nameFile(Failure& failure, const ChannelReader& reader) {
  if (failure.file.empty()) failure.file = reader.fileName();
}

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isLineEndByte(int byte) { return byte == carriageReturn || byte == lineFeed; }

// After the first byte of a line end (CR or LF): the other one, directly
// after it, belongs to the same line end, so CR LF and LF CR are one line
// end each and CR CR or LF LF two. A device delivers what is typed, so
// waiting there for a byte that may never come would hang the read.
void finishLineEnd(ChannelReader& reader, int first, CallSite where) {
  if (reader.readsDevice()) return;
  const int partner = first == carriageReturn ? lineFeed : carriageReturn;
  const int byte = reader.nextByte(where);
  if (byte != endOfFile && byte != partner) reader.putBackByte();
}

// Blanks after a closing quote, up to the next comma or line end, still
// belong to the field; any other byte is left to start the next one.
void skipAfterClosingQuote(ChannelReader& reader, CallSite where) {
  int byte = reader.nextByte(where);
  while (byte == blank) byte = reader.nextByte(where);
  if (isLineEndByte(byte)) finishLineEnd(reader, byte, where);
  else if (byte != endOfFile && byte != comma) reader.putBackByte();
}

}  // namespace

Text extractFieldValue(std::string_view raw, std::size_t* consumed) {
  std::size_t start = 0;
  while (start < raw.size() && isLeadingSpace(raw[start])) ++start;
  if (start < raw.size() && raw[start] == quote) {
    const std::size_t close = raw.find(static_cast<char>(quote), start + 1);
    const std::size_t end = close == std::string_view::npos ? raw.size() : close;
    if (consumed) *consumed = close == std::string_view::npos ? raw.size() : close + 1;
    return Text(raw.substr(start + 1, end - start - 1));
  }
  const std::size_t stop = std::min(raw.find(static_cast<char>(comma), start), raw.size());
  if (consumed) *consumed = stop;
  std::size_t end = stop;
  while (end > start && raw[end - 1] == ' ') --end;
  return Text(raw.substr(start, end - start));
}

FieldInput::FieldInput(FileChannels& channels) : channels_(channels) {}

int FieldInput::atEndOfFile(int channel, CallSite where) {
  ChannelReader* reader = channels_.textReader(channel);
  if (reader == nullptr) {
    const std::optional<ChannelMode> mode = channels_.modeOf(channel);
    if (!mode) raiseFailure(badFileNameOrNumber, where);
    if (*mode == ChannelMode::output) raiseFailure(badFileMode, where);
    return 0;  // a binary channel: its reads have no end of file here
  }
  if (reader->nextByte(where) == endOfFile) return -1;
  reader->putBackByte();
  return 0;
}

void FieldInput::beginFieldInput(int channel, CallSite where) {
  selectChannel(channel, where);
  endFieldInput();
  source_ = Source::channel;
  channel_ = channel;
}

void FieldInput::readTextField(Text& target, CallSite where) {
  switch (source_) {
    case Source::channel: {
      ChannelReader& reader = selectChannel(channel_, where);
      try {
        target = extractFieldValue(collectRawField(reader, where));
      } catch (Failure& failure) {
        nameFile(failure, reader);
        throw;
      }
      return;
    }
    case Source::answers:
      // Prompted input leaves exactly as many answers as the caller reads.
      if (nextAnswer_ >= answers_.size()) raiseFailure(inputPastEnd, where);
      target = std::move(answers_[nextAnswer_++]);
      return;
    case Source::none:
      break;
  }
  raiseFailure(illegalFunctionCall, where);
}

void FieldInput::endFieldInput() {
  source_ = Source::none;
  channel_ = 0;
  answers_.clear();
  nextAnswer_ = 0;
}

void FieldInput::takeAnswers(std::vector<Text> answers) {
  endFieldInput();
  answers_ = std::move(answers);
  source_ = Source::answers;
}

ChannelReader& FieldInput::selectChannel(int channel, CallSite where) {
  if (ChannelReader* reader = channels_.textReader(channel)) return *reader;
  const std::optional<ChannelMode> mode = channels_.modeOf(channel);
  if (!mode) raiseFailure(badFileNameOrNumber, where);
  if (*mode == ChannelMode::output) raiseFailure(inputPastEnd, where);
  raiseFailure(badFileMode, where);  // a binary channel
}

Text FieldInput::collectRawField(ChannelReader& reader, CallSite where) {
  auto next = [&] { return reader.nextByte(where); };
  WorkArea raw(where);

  int byte = next();
  while (byte == blank) byte = next();
  if (byte == endOfFile) raiseFailure(inputPastEnd, where);

  if (byte == quote) {
    // Inside quotes CR, LF and commas are data; the opening quote stays in
    // the raw text so that the value rules see a quoted field.
    raw.append(byte);
    for (byte = next(); byte != endOfFile && byte != quote; byte = next())
      if (byte != 0) raw.append(byte);
    if (byte == quote) skipAfterClosingQuote(reader, where);
    return raw.take();
  }

  while (byte != endOfFile && byte != comma) {
    if (isLineEndByte(byte)) {
      finishLineEnd(reader, byte, where);
      break;
    }
    if (byte != 0) raw.append(byte);
    byte = next();
  }
  return raw.take();
}

void FieldInput::readLine(int channel, Text& target, CallSite where) {
  ChannelReader& source = selectChannel(channel, where);
  try {
    readLineOf(source, target, where);
  } catch (Failure& failure) {
    nameFile(failure, source);
    throw;
  }
}

void FieldInput::readLineOf(ChannelReader& source, Text& target, CallSite where) {
  endFieldInput();
  auto next = [&] { return source.nextByte(where); };
  WorkArea line(where);

  int byte = next();
  if (byte == endOfFile) raiseFailure(inputPastEnd, where);
  while (byte != endOfFile) {
    if (isLineEndByte(byte)) {
      finishLineEnd(source, byte, where);
      break;
    }
    if (byte != 0) {
      line.append(byte);
      // The ordinary bytes behind it, as far as the block holds them, in one piece.
      line.append(source.takeOrdinaryRun());
    }
    byte = next();
  }
  target = line.take();
}

}  // namespace vastor
