// Turns the bytes a terminal sends for its keys into the PC keyboard's key
// events: plain characters, the escape sequences of xterm, VT, rxvt and the
// Linux console as extended keys with the PC's scan codes, Alt with a letter
// or digit, UTF-8 characters that code page 437 has, and the lone Esc key.
// Pure: the caller feeds bytes with the time they arrived and takes keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vastor {

class KeyDecoder {
 public:
  // Bytes of a sequence that has not been completed are taken as plain keys
  // after this long; a lone Esc is the Esc key then.
  static constexpr std::int64_t sequenceTimeoutMicroseconds = 50'000;

  // `eraseByte` is the terminal's erase character (termios VERASE), which is
  // the Backspace key, as 8 and 127 always are. Without UTF-8 every byte
  // from 128 up is a character.
  explicit KeyDecoder(std::uint8_t eraseByte = 127, bool utf8 = true);

  void feed(std::string_view bytes, std::int64_t nowMicroseconds);
  // Once the time is up, the bytes of an unfinished sequence become keys.
  void expire(std::int64_t nowMicroseconds);
  bool next(KeyEvent& key);
  bool hasKeys() const { return !keys_.empty(); }
  // Bytes wait for the rest of a sequence until deadline().
  bool incomplete() const { return !pending_.empty(); }
  std::int64_t deadline() const { return pendingSince_ + sequenceTimeoutMicroseconds; }

  // The answer to ESC [ 6 n looks like a modified F3, so it is taken as the
  // cursor's place only while a query is outstanding. A query stays
  // outstanding until its answer comes, so that a late answer is no key.
  void expectCursorReport();
  bool takeCursorReport(int& row, int& column);
  bool reportDue() const { return expectingReport_; }

  // Forgets every key and unfinished sequence (a query stays outstanding).
  void clear();

 private:
  std::size_t decodeFront(std::string_view input, bool final);
  std::size_t decodeEscape(std::string_view input, bool final);
  std::size_t decodeUtf8(std::string_view input, bool final);
  std::size_t matchCursorReport(std::string_view input, bool& partial);
  void decode(bool final);
  void emitCharacter(std::uint8_t code);
  void emitExtended(std::uint8_t scan);

  std::uint8_t eraseByte_;
  bool utf8_;
  std::string pending_;
  std::int64_t pendingSince_ = 0;
  std::deque<KeyEvent> keys_;
  bool expectingReport_ = false;
  bool haveReport_ = false;
  int reportRow_ = 0;
  int reportColumn_ = 0;
};

}  // namespace vastor
