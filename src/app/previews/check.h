#pragma once

#include "app/common/run_end.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

// --check: shows brackwen.cfg as the night reads it, line by line, and
// where the game's files are found under gameDir, then says in one line
// whether tonight's night would run (0), fail (78) or do nothing (79), and
// on standard error each reason why. Reads only; `settings` is brackwen.cfg
// as the command read it. What it cannot know: which way the draws go,
// whether the disk has room, what the game does before the night.
struct CheckOptions {
  bool force = false;  // as the night would run with --force
  bool json = false;   // one JSON object a finding, then the verdict's
};
int RunCheck(Platform& platform, const SettingsReport& settings, CheckOptions options = {});

// --check where the night's identity could not be taken (`refused`, as
// the night would end): the night's report and a verdict, 78. A missing
// brackwen.cfg is named first, for it is what the operator has to mend
// wherever he runs.
int RunRefusedCheck(Platform& platform, const RunEnd& refused, CheckOptions options = {});

// --check where the night would end before it opens a file of the game's
// (locks that cannot be taken), an end already reported with exit code
// `exitCode`: the verdict. Returns 78.
int CheckEndedBeforeTheGame(Console& console, int exitCode);

}  // namespace brackwen
