#pragma once

#include "app/night/run_night.h"
#include "platform/platform.h"

namespace brackwen {

// --dry-run: plays the whole night on the real files through an overlay
// that keeps every write in memory, takes the night's worked-out plan in
// place of its writes, and reports what the night would have changed. The daily guard's verdict is reported, not enforced. Returns
// the exit code of the night as played.
int RunDryRun(Platform& platform, const NightOptions& options);

}  // namespace brackwen
