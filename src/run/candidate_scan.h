// One record's search: its name's keys, the walk over its letter's records
// with a progress line per candidate, the early stop and the containment
// match, then the additional list and NOTFOUND.LST when nothing matched.
#pragma once

#include "run/index_file.h"
#include "run/run_context.h"

namespace vastor {

void processRecord(RunContext& run, const IndexHeader& head, DownloadRecord& record);

}  // namespace vastor
