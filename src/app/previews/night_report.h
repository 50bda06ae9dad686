#pragma once

#include "app/night/run_night.h"
#include "platform/platform.h"

namespace brackwen {

// --verbose: plays the real night, then reports on standard output, dated,
// what it did, in the form of the dry run's report. The files' contents
// before and after come from the night's own writes, watched as they
// happen; nothing is played twice. Returns the night's exit code.
// `*end` gets how the night ended.
int RunReportedNight(Platform& platform, const NightOptions& options, RunEnd* end);

}  // namespace brackwen
