#include "services/ending.h"

#include <gtest/gtest.h>

namespace vastor {
namespace {

TEST(ExitStatus, EachEndHasItsOwn) {
  EXPECT_EQ(exitStatusFor(EndKind::normal), 0);
  EXPECT_EQ(exitStatusFor(EndKind::noIndex), 1);
  EXPECT_EQ(exitStatusFor(EndKind::aborted), 2);
  EXPECT_EQ(exitStatusFor(EndKind::quiet), 2);
  EXPECT_EQ(exitStatusFor(EndKind::breakKey), 130);
  EXPECT_EQ(exitStatusFor(EndKind::signal, 15), 143);
  EXPECT_EQ(exitStatusFor(EndKind::signal, 1), 129);
}

}  // namespace
}  // namespace vastor
