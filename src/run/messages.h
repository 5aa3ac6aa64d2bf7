// Everything the run says to the operator outside its progress lines: the
// banner, the help text, the missing-index notice, the abort question and
// the closing lines.
#pragma once

#include "run/run_context.h"

namespace vastor {

[[noreturn]] void showUsage(RunContext& run);
[[noreturn]] void reportNoIndex(RunContext& run);
// Closes every channel, says goodbye and ends the run as `kind`.
[[noreturn]] void finishRun(RunContext& run, EndKind kind);
void printBanner(RunContext& run);
// Asks whether to stop; the answer Y (in any case) ends the run, any other
// answer returns to where the run was.
void askAbort(RunContext& run);

}  // namespace vastor
