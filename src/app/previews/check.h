#pragma once

#include "app/common/run_end.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

// --check: shows brackwen.cfg as the night reads it, line by line, and
// where the game's files are found under gameDir, then says in one line
// whether tonight's night would run (0), fail (78) or do nothing (79), and
// on standard error each reason why. Reads only; `settings` is brackwen.cfg
// as the command read it. `force`: as the night
// would run with --force. What it cannot know: which way the draws go,
// whether the disk has room, what the game does before the night.
int RunCheck(Platform& platform, const SettingsReport& settings, bool force = false);

// --check where the night would end before it opens a file of the game's
// (a root start refused or not taken, locks that cannot be taken): `end`
// reported as the night would, then the verdict. Returns 78.
int CheckEndsBeforeTheGame(Console& console, const RunEnd& end);
// The same, for an end already reported with exit code `exitCode`.
int CheckEndedBeforeTheGame(Console& console, int exitCode);

}  // namespace brackwen
