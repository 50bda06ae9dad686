#pragma once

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

}  // namespace brackwen
