// What the terminal's key bytes become: a table of byte sequences and the key
// events they give, then the timing of unfinished sequences and the cursor
// report, which counts only while a query is outstanding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace vastor {
namespace {

// The cast to one byte lets the tests write ch('a') and ch(0xe9) alike; a code above 255 would
// wrap silently, so ch(256) would equal ch(0).
KeyEvent ch(int code) { return {KeyEvent::Kind::character, static_cast<std::uint8_t>(code)}; }
// The kind alone keeps this apart from a character of the same code: ext(72) is the up arrow,
// while ch(72) is the letter H.
KeyEvent ext(int scan) { return {KeyEvent::Kind::extended, static_cast<std::uint8_t>(scan)}; }

// Calls next until it answers false, so the queue is empty afterwards and a second drain in the
// same test sees only keys decoded since the first.
std::vector<KeyEvent> drain(KeyDecoder& decoder) {
  std::vector<KeyEvent> keys;
  KeyEvent key;
  while (decoder.next(key)) keys.push_back(key);
  return keys;
}

// Everything fed at once, then time enough for any unfinished sequence.
std::vector<KeyEvent> decodeAll(std::string_view bytes, std::uint8_t erase = 127,
                                bool utf8 = true) {
  // A new decoder for each call, so no pending byte or queued key of one table row can reach the
  // next.
  KeyDecoder decoder(erase, utf8);
  decoder.feed(bytes, 0);
  // Times are in microseconds. This is far past the 50,000 that an unfinished sequence is given,
  // so a lone Esc comes out as a key instead of staying pending.
  decoder.expire(1'000'000);
  return drain(decoder);
}

// Gives text such as "c27 x72 " for Esc and then up, so a failed comparison prints readable keys
// and KeyEvent needs no equality operator here.
std::string describe(const std::vector<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& key : keys) {
    text += key.kind == KeyEvent::Kind::character ? "c" : key.kind == KeyEvent::Kind::extended
                                                              ? "x"
                                                              : "break";
    // to_string takes the byte code as a number, so Enter reads as 13 and does not put a control
    // character into the failure message.
    text += std::to_string(key.code) + " ";
  }
  return text;
}

struct Case {
  const char* name;
  // A std::string and not a char pointer, because the Ctrl+2 row is a single NUL byte, at which a
  // pointer would already end.
  std::string bytes;
  std::vector<KeyEvent> keys;
};

// Rows that end in a plain letter show where decoding resumes: "\x1b[99~x" must give x and nothing
// of the dropped sequence. An unfinished escape sequence falls back to its bytes as characters,
// whereas an unfinished UTF-8 character at the end gives nothing.
TEST(KeyDecoder, TableOfSequences) {
  // The modifier parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 6 is
  // Ctrl+Shift and gives the Ctrl key, while 7 is Ctrl+Alt and gives the Alt key. Literals such as
  // "\x1b" "a" are split because a hex escape takes every hex digit that follows; "\x1ba" would be
  // one escape, not Esc and a.
  const std::vector<Case> cases = {
      {"letter", "a", {ch('a')}},
      {"Enter", "\r", {ch(13)}},
      {"Ctrl+J", "\n", {ch(10)}},
      {"Tab", "\t", {ch(9)}},
      {"Ctrl+C", "\x03", {ch(3)}},
      {"Backspace as DEL", "\x7f", {ch(8)}},
      {"Ctrl+H", "\x08", {ch(8)}},
      {"Ctrl+2", std::string(1, '\0'), {ext(3)}},
      {"Ctrl+backslash", "\x1c", {ch(28)}},
      {"up", "\x1b[A", {ext(72)}},
      {"up SS3", "\x1bOA", {ext(72)}},
      {"down", "\x1b[B", {ext(80)}},
      {"right", "\x1b[C", {ext(77)}},
      {"left SS3", "\x1bOD", {ext(75)}},
      {"home", "\x1b[H", {ext(71)}},
      {"home SS3", "\x1bOH", {ext(71)}},
      {"home VT", "\x1b[1~", {ext(71)}},
      {"home rxvt", "\x1b[7~", {ext(71)}},
      {"end", "\x1b[F", {ext(79)}},
      {"end SS3", "\x1bOF", {ext(79)}},
      {"end VT", "\x1b[4~", {ext(79)}},
      {"end rxvt", "\x1b[8~", {ext(79)}},
      {"insert", "\x1b[2~", {ext(82)}},
      {"delete", "\x1b[3~", {ext(83)}},
      {"page up", "\x1b[5~", {ext(73)}},
      {"page down", "\x1b[6~", {ext(81)}},
      {"F1 SS3", "\x1bOP", {ext(59)}},
      {"F4 SS3", "\x1bOS", {ext(62)}},
      {"F1 VT", "\x1b[11~", {ext(59)}},
      {"F4 VT", "\x1b[14~", {ext(62)}},
      {"F1 Linux console", "\x1b[[A", {ext(59)}},
      {"F5 Linux console", "\x1b[[E", {ext(63)}},
      {"F5", "\x1b[15~", {ext(63)}},
      {"F6", "\x1b[17~", {ext(64)}},
      {"F8", "\x1b[19~", {ext(66)}},
      {"F10", "\x1b[21~", {ext(68)}},
      {"F11", "\x1b[23~", {ext(133)}},
      {"F12", "\x1b[24~", {ext(134)}},
      {"Shift+F1", "\x1b[1;2P", {ext(84)}},
      {"Alt+F1", "\x1b[1;3P", {ext(104)}},
      {"Ctrl+F1", "\x1b[1;5P", {ext(94)}},
      {"Shift+F3 old xterm", "\x1bO2R", {ext(86)}},
      {"Shift+F5", "\x1b[15;2~", {ext(88)}},
      {"Ctrl+F10", "\x1b[21;5~", {ext(103)}},
      {"Shift+F11", "\x1b[23;2~", {ext(135)}},
      {"Ctrl+F12", "\x1b[24;5~", {ext(138)}},
      {"Alt+F12", "\x1b[24;3~", {ext(140)}},
      {"Shift+up", "\x1b[1;2A", {ext(72)}},
      {"Ctrl+up", "\x1b[1;5A", {ext(141)}},
      {"Ctrl+left", "\x1b[1;5D", {ext(115)}},
      {"Ctrl+right", "\x1b[1;5C", {ext(116)}},
      {"Ctrl+left rxvt", "\x1bOd", {ext(115)}},
      {"Ctrl+right rxvt", "\x1bOc", {ext(116)}},
      {"Ctrl+left older", "\x1b[5D", {ext(115)}},
      {"Ctrl+right older", "\x1b[5C", {ext(116)}},
      {"Ctrl+Shift+left: Ctrl wins", "\x1b[1;6D", {ext(115)}},
      {"Ctrl+Alt+left: Alt wins", "\x1b[1;7D", {ext(155)}},
      {"Meta counts as Alt", "\x1b[1;9D", {ext(155)}},
      // Meta with the others: the modifier's two-digit values 10 to 16.
      {"Meta+Shift+F1", "\x1b[1;10P", {ext(104)}},
      {"Meta+Alt+F1", "\x1b[1;11P", {ext(104)}},
      {"Meta+Shift+Alt+F1", "\x1b[1;12P", {ext(104)}},
      {"Meta+Ctrl+F1", "\x1b[1;13P", {ext(104)}},
      {"Meta+Ctrl+Shift+left", "\x1b[1;14D", {ext(155)}},
      {"Meta+Ctrl+Alt+F5", "\x1b[15;15~", {ext(108)}},
      {"Meta+Ctrl+Alt+Shift+up", "\x1b[1;16A", {ext(152)}},
      {"Ctrl+home", "\x1b[1;5H", {ext(119)}},
      {"Ctrl+end", "\x1b[1;5F", {ext(117)}},
      {"Ctrl+page up", "\x1b[5;5~", {ext(132)}},
      {"Ctrl+page down", "\x1b[6;5~", {ext(118)}},
      {"Ctrl+delete", "\x1b[3;5~", {ext(147)}},
      {"Shift+Tab", "\x1b[Z", {ext(15)}},
      {"Alt+a", "\x1b" "a", {ext(30)}},
      {"Alt+A", "\x1b" "A", {ext(30)}},
      {"Alt+z", "\x1bz", {ext(44)}},
      {"Alt+1", "\x1b" "1", {ext(120)}},
      {"Alt+0", "\x1b" "0", {ext(129)}},
      {"Alt+minus", "\x1b-", {ext(130)}},
      {"Alt+equals", "\x1b=", {ext(131)}},
      {"Esc then a character", "\x1b.", {ch(27), ch('.')}},
      {"two Escs", "\x1b\x1b", {ch(27), ch(27)}},
      {"Esc before a sequence", "\x1b\x1b[A", {ch(27), ext(72)}},
      {"keys in a row", "ab\x1b[Acd\x1bOP", {ch('a'), ch('b'), ext(72), ch('c'), ch('d'), ext(59)}},
      {"unknown sequence dropped", "\x1b[99~x", {ch('x')}},
      {"mouse report dropped", "\x1b[<0;12;5Mx", {ch('x')}},
      {"unknown SS3 dropped", "\x1bOzx", {ch('x')}},
      {"unfinished sequence falls back", "\x1b[1;", {ch(27), ch('['), ch('1'), ch(';')}},
      {"SS3 alone is Alt+O", "\x1bO", {ext(24)}},
      {"lone Esc", "\x1b", {ch(27)}},
      {"UTF-8 e acute", "\xc3\xa9", {ch(130)}},
      {"UTF-8 sharp s", "\xc3\x9f", {ch(225)}},
      {"UTF-8 pound", "\xc2\xa3", {ch(156)}},
      {"UTF-8 alpha", "\xce\xb1", {ch(224)}},
      {"UTF-8 light shade", "\xe2\x96\x91", {ch(176)}},
      {"UTF-8 no-break space", "\xc2\xa0", {ch(255)}},
      {"UTF-8 euro not in the page", "\xe2\x82\xac" "a", {ch('a')}},
      {"UTF-8 smiley is a display glyph only", "\xe2\x98\xba" "a", {ch('a')}},
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80" "a", {ch('a')}},
      {"UTF-8 overlong", "\xe0\x80\xa9" "a", {ch('a')}},
      {"stray continuation byte", "\x80" "a", {ch('a')}},
      {"cut-short character", "\xc3" "a", {ch('a')}},
      {"unfinished character at the end", "a\xe2\x96", {ch('a')}},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    const std::vector<KeyEvent> keys = decodeAll(c.bytes);
    EXPECT_EQ(describe(keys), describe(c.keys));
  }
}

// 8 and 127 are Backspace whatever VERASE says (stty erase ^H on a terminal
// whose key sends 127), and so is an erase byte of another value.
TEST(KeyDecoder, BackspaceIsEightOr127OrTheTerminalsEraseByte) {
  EXPECT_EQ(describe(decodeAll("\x08\x7f", 8)), describe({ch(8), ch(8)}));
  EXPECT_EQ(describe(decodeAll("\x08\x7f", 127)), describe({ch(8), ch(8)}));
  // 0x17 counts as Backspace only because it is passed as the erase byte; 8 and 127 keep that
  // meaning beside it.
  EXPECT_EQ(describe(decodeAll("\x08\x7f\x17", 0x17)), describe({ch(8), ch(8), ch(8)}));
  // Esc before Backspace gives two keys, unlike Esc before a letter, which becomes one extended
  // key.
  EXPECT_EQ(describe(decodeAll("\x1b\x08", 8)), describe({ch(27), ch(8)}));
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreCharacters) {
  // In UTF-8 mode 0xe9 would open a three-byte character and 0x81 could only continue one; here
  // each byte is a key with its code unchanged.
  EXPECT_EQ(describe(decodeAll("\xe9\x81", 127, false)), describe({ch(0xe9), ch(0x81)}));
}

TEST(KeyDecoder, LoneEscWaitsFiftyMilliseconds) {
  KeyDecoder decoder;
  // The clock starts at 1,000 and not at 0, so a wait measured from zero instead of from the feed
  // would be noticed.
  decoder.feed("\x1b", 1'000);
  EXPECT_TRUE(decoder.incomplete());
  // One microsecond short of the deadline of 51,000: the Esc must still be held, as it may begin a
  // sequence.
  decoder.expire(1'000 + 49'999);
  EXPECT_TRUE(drain(decoder).empty());
  // The limit is inclusive: at exactly 51,000 the Esc is given out, and nothing stays pending.
  decoder.expire(1'000 + 50'000);
  EXPECT_EQ(describe(drain(decoder)), describe({ch(27)}));
  EXPECT_FALSE(decoder.incomplete());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  // The three feeds join to "\x1b[24;5~", which is Ctrl+F12 with code 138.
  decoder.feed("x\x1b[2", 0);
  // The x is available at once; a pending sequence does not hold back keys that came before it.
  EXPECT_EQ(describe(drain(decoder)), describe({ch('x')}));
  decoder.feed("4;", 10'000);
  decoder.expire(40'000);  // still within the time of its first byte
  decoder.feed("5~", 45'000);
  EXPECT_EQ(describe(drain(decoder)), describe({ext(138)}));
}

TEST(KeyDecoder, UnfinishedSequenceTimesOutFromItsFirstByte) {
  KeyDecoder decoder;
  decoder.feed("\x1b[", 0);
  // A later byte must not restart the wait. If it did, the deadline below would be 80,000 and not
  // 50,000.
  decoder.feed("1", 30'000);
  EXPECT_EQ(decoder.deadline(), 50'000);
  decoder.expire(50'000);
  EXPECT_EQ(describe(drain(decoder)), describe({ch(27), ch('['), ch('1')}));
}

TEST(KeyDecoder, CursorReportOnlyWhileQueried) {
  KeyDecoder decoder;
  int row = 0;
  int column = 0;
  // With no query outstanding these bytes are a modified function key: R ends F3's sequence and 2
  // stands for Shift.
  decoder.feed("\x1b[1;2R", 0);
  EXPECT_EQ(describe(drain(decoder)), describe({ext(86)}));  // Shift+F3
  EXPECT_FALSE(decoder.takeCursorReport(row, column));

  decoder.expectCursorReport();
  // The report arrives in two parts with typed letters on both sides, so it has to be recognised
  // across feeds and cut out without losing x or y.
  decoder.feed("x\x1b[12", 0);
  decoder.feed(";40Ry", 1'000);
  EXPECT_EQ(describe(drain(decoder)), describe({ch('x'), ch('y')}));  // type-ahead is kept
  // An assertion that stops the test, since row and column hold no report if this fails.
  ASSERT_TRUE(decoder.takeCursorReport(row, column));
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 40);
  // Taking the report uses it up, so a second call finds none.
  EXPECT_FALSE(decoder.takeCursorReport(row, column));

  decoder.feed("\x1b[1;2R", 2'000);  // answered: the same bytes are a key again
  EXPECT_EQ(describe(drain(decoder)), describe({ext(86)}));
}

TEST(KeyDecoder, QueriedReportLooksLikeShiftF3) {
  KeyDecoder decoder;
  decoder.expectCursorReport();
  // One query covers one report, even when both sequences come in a single feed: the first gives
  // row 1, column 2, and the second is already a key again.
  decoder.feed("\x1b[1;2R\x1b[1;2R", 0);
  int row = 0;
  int column = 0;
  ASSERT_TRUE(decoder.takeCursorReport(row, column));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(describe(drain(decoder)), describe({ext(86)}));
}

TEST(KeyDecoder, ClearForgetsKeysAndUnfinishedBytes) {
  KeyDecoder decoder;
  decoder.feed("ab\x1b[", 0);
  // Drops the queued a and b as well as the pending "\x1b[".
  decoder.clear();
  EXPECT_FALSE(decoder.incomplete());
  EXPECT_TRUE(drain(decoder).empty());
  // If the two pending bytes had survived, this A would complete "\x1b[A" and come out as the up
  // arrow, 72.
  decoder.feed("A", 1);
  EXPECT_EQ(describe(drain(decoder)), describe({ch('A')}));
}

}  // namespace
}  // namespace vastor
