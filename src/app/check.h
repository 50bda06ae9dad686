#pragma once

#include "platform/platform.h"

namespace brackwen {

// --check: shows brackwen.cfg as the night reads it, line by line, and
// where the game's files are found under gameDir. Reads only; a line the
// night would stop at ends it with the night's run-time error report.
// Returns the exit code.
int RunCheck(Platform& platform);

}  // namespace brackwen
