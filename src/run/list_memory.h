// The additional list's lines as they were last read from an ordinary file,
// upper-cased and sorted for the one question the run asks of them: whether
// a name is among them. The run reads the list again only when the file is
// no longer the one they were read from, so a list of many thousand names
// costs one read in a run, not one for every record it checks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "services/failures.h"

namespace vastor {

class ListMemory {
 public:
  // Files longer than `largest` bytes (at most 4 GiB) are never held: they
  // are read as they were before, once for every check.
  static constexpr std::int64_t defaultLargest = std::int64_t{64} << 20;
  explicit ListMemory(std::int64_t largest = defaultLargest)
      : largest_(std::min(largest, std::int64_t{UINT32_MAX})) {}

  // Whether a file of this identity is worth holding.
  bool fits(const FileIdentity& file) const { return file.regular && file.size <= largest_; }
  // Whether the lines held are those of the file with this identity: the
  // same ordinary file, its length and both its times unchanged.
  bool holds(const FileIdentity& file) const;
  // Whether a held line equals `wanted` (upper-cased already). A read that
  // stopped at a failure holds the lines before it, and a name none of them
  // equals raises that failure, as reading the file again would.
  bool contains(std::string_view wanted) const;

  // Holding a new read: begin (with the file's length, which the lines'
  // bytes do not exceed unless it grows meanwhile), one add for every line
  // in the order read (upper-cased), then keep with the identity the file
  // had when it was opened and the failure that stopped the read, if one did.
  void begin(std::int64_t length);
  void add(std::string_view line);
  void keep(const FileIdentity& file, std::optional<Failure> stoppedBy = std::nullopt);

 private:
  // A line among the bytes: views would dangle while the bytes still grow.
  // Eight bytes a line, since the bytes held stay below 4 GiB.
  struct Span {
    std::uint32_t start;
    std::uint32_t length;
  };
  std::string_view textOf(const Span& span) const {
    return {bytes_.data() + span.start, span.length};
  }

  std::int64_t largest_;
  bool held_ = false;
  FileIdentity file_{};
  std::optional<Failure> stoppedBy_;
  bool overgrown_ = false;  // the file grew past `largest` while it was read
  std::string bytes_;       // every line's bytes, one after the other
  std::vector<Span> lines_; // sorted by their bytes once kept
};

}  // namespace vastor
