// Key sequences are one flat table; '%' in a row stands for xterm's modifier
// parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8). The longest complete row
// wins; while a row could still be completed the bytes wait.
#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace vastor {

namespace {

constexpr std::uint8_t escape = 27;

using pc::ScanSet;
using pc::functionKey;
using pc::up, pc::down, pc::right, pc::left, pc::home, pc::end;
using pc::insert, pc::del, pc::pageUp, pc::pageDown, pc::f11, pc::f12;

// A sequence that gives one scan code whatever xterm's modifier says.
constexpr ScanSet fixed(std::uint8_t scan) { return {scan, scan, scan, scan}; }

struct KeySequence {
  std::string_view bytes;
  ScanSet key;
};

constexpr KeySequence sequences[] = {
    {"\x1b[A", up}, {"\x1bOA", up}, {"\x1b[1;%A", up},
    {"\x1b[B", down}, {"\x1bOB", down}, {"\x1b[1;%B", down},
    {"\x1b[C", right}, {"\x1bOC", right}, {"\x1b[1;%C", right},
    {"\x1b[D", left}, {"\x1bOD", left}, {"\x1b[1;%D", left},
    {"\x1b[H", home}, {"\x1bOH", home}, {"\x1b[1;%H", home},
    {"\x1b[1~", home}, {"\x1b[7~", home}, {"\x1b[1;%~", home}, {"\x1b[7;%~", home},
    {"\x1b[F", end}, {"\x1bOF", end}, {"\x1b[1;%F", end},
    {"\x1b[4~", end}, {"\x1b[8~", end}, {"\x1b[4;%~", end}, {"\x1b[8;%~", end},
    {"\x1b[2~", insert}, {"\x1b[2;%~", insert},
    {"\x1b[3~", del}, {"\x1b[3;%~", del},
    {"\x1b[5~", pageUp}, {"\x1b[5;%~", pageUp},
    {"\x1b[6~", pageDown}, {"\x1b[6;%~", pageDown},
    // F1 to F4: SS3, the VT220 numbers, the modified forms, the Linux console.
    {"\x1bOP", functionKey(1)}, {"\x1bOQ", functionKey(2)},
    {"\x1bOR", functionKey(3)}, {"\x1bOS", functionKey(4)},
    {"\x1b[11~", functionKey(1)}, {"\x1b[12~", functionKey(2)},
    {"\x1b[13~", functionKey(3)}, {"\x1b[14~", functionKey(4)},
    {"\x1b[11;%~", functionKey(1)}, {"\x1b[12;%~", functionKey(2)},
    {"\x1b[13;%~", functionKey(3)}, {"\x1b[14;%~", functionKey(4)},
    {"\x1b[1;%P", functionKey(1)}, {"\x1b[1;%Q", functionKey(2)},
    {"\x1b[1;%R", functionKey(3)}, {"\x1b[1;%S", functionKey(4)},
    {"\x1bO%P", functionKey(1)}, {"\x1bO%Q", functionKey(2)},
    {"\x1bO%R", functionKey(3)}, {"\x1bO%S", functionKey(4)},
    {"\x1b[[A", functionKey(1)}, {"\x1b[[B", functionKey(2)},
    {"\x1b[[C", functionKey(3)}, {"\x1b[[D", functionKey(4)},
    {"\x1b[[E", functionKey(5)},
    // F5 to F12 (there is no 16 or 22).
    {"\x1b[15~", functionKey(5)}, {"\x1b[15;%~", functionKey(5)},
    {"\x1b[17~", functionKey(6)}, {"\x1b[17;%~", functionKey(6)},
    {"\x1b[18~", functionKey(7)}, {"\x1b[18;%~", functionKey(7)},
    {"\x1b[19~", functionKey(8)}, {"\x1b[19;%~", functionKey(8)},
    {"\x1b[20~", functionKey(9)}, {"\x1b[20;%~", functionKey(9)},
    {"\x1b[21~", functionKey(10)}, {"\x1b[21;%~", functionKey(10)},
    {"\x1b[23~", f11}, {"\x1b[23;%~", f11},
    {"\x1b[24~", f12}, {"\x1b[24;%~", f12},
    // rxvt's and older terminals' Ctrl forms of the cursor keys.
    {"\x1bOa", fixed(up.ctrl)}, {"\x1bOb", fixed(down.ctrl)},
    {"\x1bOc", fixed(right.ctrl)}, {"\x1bOd", fixed(left.ctrl)},
    {"\x1b[5A", fixed(up.ctrl)}, {"\x1b[5B", fixed(down.ctrl)},
    {"\x1b[5C", fixed(right.ctrl)}, {"\x1b[5D", fixed(left.ctrl)},
    // rxvt's Shift forms.
    {"\x1b[a", up}, {"\x1b[b", down}, {"\x1b[c", right}, {"\x1b[d", left},
    {"\x1b[2$", insert}, {"\x1b[3$", del}, {"\x1b[5$", pageUp}, {"\x1b[6$", pageDown},
    {"\x1b[7$", home}, {"\x1b[8$", end},
    {"\x1b[7^", fixed(home.ctrl)}, {"\x1b[8^", fixed(end.ctrl)},
    {"\x1b[5^", fixed(pageUp.ctrl)}, {"\x1b[6^", fixed(pageDown.ctrl)},
    {"\x1b[Z", fixed(pc::shiftTab)},
};

enum class Match { none, partial, full };

struct MatchResult {
  Match match = Match::none;
  std::size_t length = 0;
  int modifier = 1;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

MatchResult matchSequence(std::string_view pattern, std::string_view input) {
  MatchResult result;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (at == input.size()) return {Match::partial, 0, 1};
    if (pattern[p] != '%') {
      if (pattern[p] != input[at]) return {};
      ++at;
      continue;
    }
    if (!isDigit(input[at])) return {};
    int value = input[at++] - '0';
    if (at == input.size()) return {Match::partial, 0, 1};
    if (isDigit(input[at])) value = value * 10 + (input[at++] - '0');
    if (value < 1 || value > 16) return {};
    result.modifier = value;
  }
  result.match = Match::full;
  result.length = at;
  return result;
}

// Meta counts as Alt.
std::uint8_t scanFor(const ScanSet& key, int modifier) {
  const int bits = modifier - 1;
  return key.with((bits & 1) != 0, (bits & 4) != 0, (bits & (2 | 8)) != 0);
}

// A whole control sequence ESC [ parameters intermediates final: its length,
// 0 while it is not complete, or npos when the bytes are no such sequence.
std::size_t controlSequenceLength(std::string_view input) {
  std::size_t at = 2;
  while (at < input.size() && input[at] >= 0x30 && input[at] <= 0x3F) ++at;
  while (at < input.size() && input[at] >= 0x20 && input[at] <= 0x2F) ++at;
  if (at == input.size()) return 0;
  if (input[at] >= 0x40 && input[at] <= 0x7E) return at + 1;
  return std::string_view::npos;
}

}  // namespace

KeyDecoder::KeyDecoder(std::uint8_t eraseByte, bool utf8) : eraseByte_(eraseByte), utf8_(utf8) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMicroseconds) {
  if (bytes.empty()) return;
  const std::size_t before = pending_.size();
  pending_ += bytes;
  decode(false);
  // The wait for the rest starts with the bytes that began it.
  if (!pending_.empty() && (before == 0 || pending_.size() != before + bytes.size()))
    pendingSince_ = nowMicroseconds;
}

void KeyDecoder::expire(std::int64_t nowMicroseconds) {
  if (!pending_.empty() && nowMicroseconds >= deadline()) decode(true);
}

bool KeyDecoder::next(KeyEvent& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void KeyDecoder::expectCursorReport() {
  expectingReport_ = true;
  haveReport_ = false;
}

bool KeyDecoder::takeCursorReport(int& row, int& column) {
  if (!haveReport_) return false;
  haveReport_ = false;
  row = reportRow_;
  column = reportColumn_;
  return true;
}

void KeyDecoder::clear() {
  pending_.clear();
  keys_.clear();
}

// With `final` the time for the rest is up: every byte becomes keys.
void KeyDecoder::decode(bool final) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::size_t taken = decodeFront(std::string_view(pending_).substr(at), final);
    if (taken == 0) break;
    at += taken;
  }
  pending_.erase(0, at);
}

// The bytes the key at the front of `input` takes, 0 while it is unfinished.
std::size_t KeyDecoder::decodeFront(std::string_view input, bool final) {
  const auto byte = static_cast<std::uint8_t>(input[0]);
  if (byte == escape) return decodeEscape(input, final);
  if (byte >= 0x80 && utf8_) return decodeUtf8(input, final);
  if (byte == 0) {
    emitExtended(pc::ctrl2);  // Ctrl+Space gives NUL too
  } else if (byte == eraseByte_ || byte == 127) {
    // Backspace sends 8 or 127 whatever the terminal's erase setting says,
    // and nobody types the glyph of 127 on purpose: both delete.
    emitCharacter(8);
  } else {
    emitCharacter(byte);
  }
  return 1;
}

std::size_t KeyDecoder::decodeEscape(std::string_view input, bool final) {
  if (expectingReport_) {
    bool partial = false;
    const std::size_t length = matchCursorReport(input, partial);
    if (length > 0) return length;
    if (partial && !final) return 0;
  }
  MatchResult best;
  const KeySequence* bestRow = nullptr;
  bool anyPartial = false;
  for (const KeySequence& row : sequences) {
    const MatchResult result = matchSequence(row.bytes, input);
    if (result.match == Match::partial) anyPartial = true;
    if (result.match == Match::full && result.length > best.length) {
      best = result;
      bestRow = &row;
    }
  }
  if (anyPartial && !final) return 0;
  if (bestRow != nullptr) {
    emitExtended(scanFor(bestRow->key, best.modifier));
    return best.length;
  }
  if (input.size() == 1) {
    if (!final) return 0;
    emitCharacter(escape);
    return 1;
  }
  if (input[1] == '[') {
    const std::size_t length = controlSequenceLength(input);
    if (length == 0 && !final) return 0;
    if (length != 0 && length != std::string_view::npos) return length;  // a key we do not know
  } else if (input[1] == 'O' && input.size() >= 3) {
    return 3;  // an SS3 key we do not know
  } else if (input[1] == 'O' && !final) {
    return 0;
  }
  if (const std::uint8_t alt = pc::altScanFor(input[1]); alt != 0) {
    emitExtended(alt);
    return 2;
  }
  emitCharacter(escape);
  return 1;
}

// ESC [ row ; column R: its length when complete, else 0, with `partial`
// telling whether the bytes may still become one.
std::size_t KeyDecoder::matchCursorReport(std::string_view input, bool& partial) {
  partial = true;
  std::size_t at = 1;
  if (at == input.size()) return 0;
  partial = false;
  if (input[at++] != '[') return 0;
  int numbers[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    std::size_t digits = 0;
    while (at < input.size() && isDigit(input[at]) && digits < 5) {
      numbers[n] = numbers[n] * 10 + (input[at++] - '0');
      ++digits;
    }
    partial = at == input.size();
    if (partial || digits == 0) return 0;
    if (input[at++] != (n == 0 ? ';' : 'R')) return 0;
  }
  expectingReport_ = false;
  haveReport_ = true;
  reportRow_ = numbers[0];
  reportColumn_ = numbers[1];
  return at;
}

std::size_t KeyDecoder::decodeUtf8(std::string_view input, bool final) {
  const auto lead = static_cast<std::uint8_t>(input[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 1;  // not the start of a character: dropped
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == input.size()) return final ? i : 0;
    const auto next = static_cast<std::uint8_t>(input[i]);
    if ((next & 0xC0u) != 0x80u) return i;  // cut short: what came is dropped
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && codePoint <= 0x7FF) || (length == 4 && codePoint <= 0xFFFF);
  if (!overlong) {
    if (const int byte = cp437FromUnicode(codePoint); byte >= 128)
      emitCharacter(static_cast<std::uint8_t>(byte));
  }
  return length;
}

void KeyDecoder::emitCharacter(std::uint8_t code) {
  keys_.push_back({KeyEvent::Kind::character, code});
}

void KeyDecoder::emitExtended(std::uint8_t scan) {
  keys_.push_back({KeyEvent::Kind::extended, scan});
}

}  // namespace vastor
