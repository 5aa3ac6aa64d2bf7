// Terminal bytes through the key decoder. The first byte picks UTF-8 and an
// outstanding cursor query, the second the erase byte; then pieces, each a
// head byte (low four bits: the length, 0 for a cursor query; high four:
// tens of milliseconds passed) and its bytes. Fed in those pieces with
// time passing, every key is a real key, no key comes from nothing, and
// nothing stays unfinished once the time is up. Fed with no time passing,
// the keys do not depend on where the bytes were cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"

namespace vastor {
namespace {

using fuzzing::require;

constexpr std::int64_t longAfter = 10'000'000;

struct Piece {
  std::string_view bytes;  // empty: a cursor query
  std::int64_t pause;
};

std::vector<Piece> piecesOf(std::string_view input) {
  std::vector<Piece> pieces;
  while (!input.empty()) {
    const auto head = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    const std::size_t length = std::min<std::size_t>(head & 15u, input.size());
    pieces.push_back({input.substr(0, length), (head >> 4) * 10'000});
    input.remove_prefix(length);
  }
  return pieces;
}

void takeKeys(KeyDecoder& decoder, std::vector<KeyEvent>& keys) {
  KeyEvent key;
  while (decoder.next(key)) {
    require(key.kind != KeyEvent::Kind::breakKey, "no terminal byte is the break key");
    require(key.code != 0, "a key has a code");
    keys.push_back(key);
  }
  int row = 0;
  int column = 0;
  if (decoder.takeCursorReport(row, column))
    require(row >= 0 && row <= 99999 && column >= 0 && column <= 99999, "a report has 5 digits");
}

void finish(KeyDecoder& decoder, std::int64_t now, std::vector<KeyEvent>& keys) {
  decoder.expire(now + longAfter);
  require(!decoder.incomplete(), "nothing stays unfinished once the time is up");
  takeKeys(decoder, keys);
}

void checkTimed(const std::vector<Piece>& pieces, KeyDecoder decoder) {
  std::vector<KeyEvent> keys;
  std::size_t fed = 0;
  std::int64_t now = 0;
  for (const Piece& piece : pieces) {
    now += piece.pause;
    decoder.expire(now);
    if (piece.bytes.empty()) decoder.expectCursorReport();
    decoder.feed(piece.bytes, now);
    fed += piece.bytes.size();
    takeKeys(decoder, keys);
  }
  finish(decoder, now, keys);
  require(keys.size() <= fed, "every key takes a byte at least");
}

std::vector<KeyEvent> decodeUntimed(const std::vector<Piece>& pieces, KeyDecoder decoder) {
  std::vector<KeyEvent> keys;
  for (const Piece& piece : pieces) {
    decoder.feed(piece.bytes, 0);
    takeKeys(decoder, keys);
  }
  finish(decoder, 0, keys);
  return keys;
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor;
  if (size < 2) return 0;
  KeyDecoder decoder(data[1], (data[0] & 1) != 0);
  if ((data[0] & 2) != 0) decoder.expectCursorReport();
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<Piece> pieces = piecesOf(input);
  checkTimed(pieces, decoder);

  std::string whole;
  for (const Piece& piece : pieces) whole += piece.bytes;
  fuzzing::require(decodeUntimed(pieces, decoder) == decodeUntimed({{whole, 0}}, decoder),
                   "the keys do not depend on where the bytes were cut");
  return 0;
}
