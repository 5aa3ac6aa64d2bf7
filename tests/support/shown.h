// Bytes made readable for failure messages: control and high bytes as
// <code>, so that a failing case says which bytes differ.
#pragma once

#include <string>
#include <vector>

namespace vastor::testing {

inline std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

inline std::string shown(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "[" + shown(t) + "]";
  return out;
}

}  // namespace vastor::testing
