// The trimming run from the help test to the closing lines: the four files
// of a run, the index head, and the loop over DOWNLOAD.TXT a record at a time.
#pragma once

#include "run/run_context.h"

namespace vastor {

// Runs to one of the run's ends, each thrown as a RunEnd or a Failure for the
// ending to finish; it never returns.
[[noreturn]] void runVastor(RunContext& run);

}  // namespace vastor
