// What every fuzz target shares: a check that stops the run with a message
// when a property fails (libFuzzer then keeps the input that broke it), and
// the failure number a service raised.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "services/failures.h"

namespace vastor::fuzzing {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// Failures carry their number above 0x1000.
inline int failureNumber(const Failure& failure) { return failure.code - 0x1000; }

}  // namespace vastor::fuzzing
