/*
 * Keeps one file's lines as spans into a single string and finds a name by binary search. A new
 * read goes through begin, add and keep in that order; keep sorts the spans, which contains
 * depends on, and only then can holds answer true.
 */
#include "run/list_memory.h"

#include <algorithm>

namespace vastor {

bool ListMemory::holds(const FileIdentity& file) const {
  return held_ && file.regular && file.device == file_.device && file.inode == file_.inode &&
         file.size == file_.size && file.modified == file_.modified &&
         file.changed == file_.changed;
}

bool ListMemory::contains(std::string_view wanted) const {
  const auto first = std::lower_bound(
      lines_.begin(), lines_.end(), wanted,
      [this](const Span& line, std::string_view text) { return textOf(line) < text; });
  const bool found = first != lines_.end() && textOf(*first) == wanted;
  if (!found && stoppedBy_) throw *stoppedBy_;
  return found;
}

void ListMemory::begin(std::int64_t length) {
  // Cleared first, so that a read broken off before keep leaves nothing that holds would accept.
  held_ = false;
  overgrown_ = false;
  stoppedBy_.reset();
  bytes_.clear();
  lines_.clear();
  bytes_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, largest_)));
}

void ListMemory::add(std::string_view line) {
  if (overgrown_) return;
  if (static_cast<std::int64_t>(bytes_.size() + line.size()) > largest_) {
    // From here on shorter lines are refused too: a list with gaps would report names as missing.
    // keep then leaves held_ false.
    overgrown_ = true;
    return;
  }
  lines_.push_back(
      {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(line.size())});
  bytes_.append(line);
}

void ListMemory::keep(const FileIdentity& file, std::optional<Failure> stoppedBy) {
  if (overgrown_) return;
  std::sort(lines_.begin(), lines_.end(),
            [this](const Span& left, const Span& right) { return textOf(left) < textOf(right); });
  file_ = file;
  stoppedBy_ = std::move(stoppedBy);
  held_ = true;
}

}  // namespace vastor
