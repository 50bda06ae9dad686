#pragma once

#include "platform/platform.h"

namespace brackwen {

// --history: one line a night of the journal, newest last, its start in
// the local time zone with the zone's offset (as the night's log line
// gives it). `json`: one JSON object a night instead, and nothing else on
// standard output.
int RunHistory(Platform& platform, bool json = false);

}  // namespace brackwen
