// Standard input and output held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/std_streams.h"

namespace vastor::testing {

class MemoryInput final : public StandardInput {
 public:
  explicit MemoryInput(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  int readByte() override {
    if (next_ >= bytes_.size()) return ended;
    return static_cast<unsigned char>(bytes_[next_++]);
  }
  std::size_t consumed() const { return next_; }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// Keeps what was written and what was flushed apart, so tests can see both.
class MemoryOutput final : public StandardOutput {
 public:
  std::string all() const { return flushed_ + std::string(held()); }
  const std::string& flushed() const { return flushed_; }

 protected:
  void writeOut(std::string_view bytes) override { flushed_ += bytes; }

 private:
  std::string flushed_;
};

}  // namespace vastor::testing
