// The line on standard error that tells the sysop how a run ended when it
// did not run to its end (a cron job mails it), and the closing line of
// counts that --summary asks for after one that did.
#pragma once

#include <string>

#include "run/run_context.h"
#include "services/failures.h"

namespace vastor {

// What ended the run and how far it got; empty for the normal end.
// `directory` is the current directory, where a missing index was looked for.
std::string endMessage(const RunEnd& end, const RunTally& tally, const std::string& directory);
// The counts of a complete run.
std::string summaryMessage(const RunTally& tally);
// The name of signal `number` ("SIGTERM"), or "signal N" for one without.
std::string signalName(int number);

}  // namespace vastor
