// DOWNLOAD.NEW and NOTFOUND.LST: the line forms of the two files and the
// match output shared by the index scan and the additional list.
#pragma once

#include "run/run_context.h"

namespace vastor {

void writeMatch(RunContext& run, const DownloadRecord& record);
void writeNotFound(RunContext& run, const Text& name, const Text& who);

// A field as DOWNLOAD.NEW holds it: bare, or inside double quotes when it
// holds a comma, a carriage return or a line feed.
Text downloadField(const Text& value);

}  // namespace vastor
