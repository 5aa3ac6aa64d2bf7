// Key sequences are one flat table; '%' in a row stands for xterm's modifier
// parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8). The longest complete row
// wins; while a row could still be completed the bytes wait.
#include "platform/key_decoder.h"

#include <array>

#include "platform/cp437.h"

namespace vastor {

namespace {

constexpr std::uint8_t escape = 27;

// The PC enhanced keyboard's scan codes of one key, plain and with each
// modifier (Alt wins over Ctrl, Ctrl over Shift, as the BIOS has it).
struct ScanSet {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ScanSet fixed(std::uint8_t scan) { return {scan, scan, scan, scan}; }
constexpr ScanSet functionKey(int n) {  // F1 to F10
  return {static_cast<std::uint8_t>(58 + n), static_cast<std::uint8_t>(83 + n),
          static_cast<std::uint8_t>(93 + n), static_cast<std::uint8_t>(103 + n)};
}

constexpr ScanSet up{72, 72, 141, 152}, down{80, 80, 145, 160};
constexpr ScanSet right{77, 77, 116, 157}, left{75, 75, 115, 155};
constexpr ScanSet home{71, 71, 119, 151}, end{79, 79, 117, 159};
constexpr ScanSet insert{82, 82, 146, 162}, del{83, 83, 147, 163};
constexpr ScanSet pageUp{73, 73, 132, 153}, pageDown{81, 81, 118, 161};
constexpr ScanSet f11{133, 135, 137, 139}, f12{134, 136, 138, 140};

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
    {"\x1bOa", fixed(141)}, {"\x1bOb", fixed(145)},
    {"\x1bOc", fixed(116)}, {"\x1bOd", fixed(115)},
    {"\x1b[5A", fixed(141)}, {"\x1b[5B", fixed(145)},
    {"\x1b[5C", fixed(116)}, {"\x1b[5D", fixed(115)},
    // rxvt's Shift forms.
    {"\x1b[a", up}, {"\x1b[b", down}, {"\x1b[c", right}, {"\x1b[d", left},
    {"\x1b[2$", insert}, {"\x1b[3$", del}, {"\x1b[5$", pageUp}, {"\x1b[6$", pageDown},
    {"\x1b[7$", home}, {"\x1b[8$", end},
    {"\x1b[7^", fixed(119)}, {"\x1b[8^", fixed(117)},
    {"\x1b[5^", fixed(132)}, {"\x1b[6^", fixed(118)},
    {"\x1b[Z", fixed(15)},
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

std::uint8_t scanFor(const ScanSet& key, int modifier) {
  const int bits = modifier - 1;
  if ((bits & (2 | 8)) != 0) return key.alt;
  if ((bits & 4) != 0) return key.ctrl;
  if ((bits & 1) != 0) return key.shift;
  return key.plain;
}

// Alt with a letter, a digit, minus or equals: the scan code of that key.
std::uint8_t altScanFor(char c) {
  static constexpr std::array<std::uint8_t, 26> letters = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return letters[static_cast<std::size_t>(c - 'a')];
  if (c >= 'A' && c <= 'Z') return letters[static_cast<std::size_t>(c - 'A')];
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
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
    emitExtended(3);  // Ctrl+2 (Ctrl+Space) gives NUL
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
  if (const std::uint8_t alt = altScanFor(input[1]); alt != 0) {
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
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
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
