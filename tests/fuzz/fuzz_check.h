// What every fuzz target shares: a check that stops the run with a message
// when a property fails (libFuzzer then keeps the input that broke it).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vastor::fuzzing {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace vastor::fuzzing
