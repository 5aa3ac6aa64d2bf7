// The failure number an action raised, or 0 when it raised none.
#pragma once

#include <functional>

#include "services/failures.h"

namespace vastor::testing {

inline int failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failureNumber(failure.code);
  }
  return 0;
}

}  // namespace vastor::testing
