// The operator's own list of further names that count as present: a plain
// text file named on the command line, one name per line, opened for every
// record the index did not match and read again only when it is no longer
// the file its lines were held from.
#pragma once

#include "run/run_context.h"

namespace vastor {

// Runs the match output when a line of the list equals the name, without
// regard to case; otherwise leaves foundMark as it is.
void checkAdditionalList(RunContext& run, DownloadRecord& record, const Text& name);

}  // namespace vastor
