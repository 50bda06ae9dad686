#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

// --undo: takes back the last night of the journal that wrote the game's
// files and has not been taken back (or first finishes an undo that was
// stopped part-way), under the night's locks, and says what it did.
int RunUndo(Platform& platform);

// --undo -n: says what --undo would do and changes nothing. `settings` is
// brackwen.cfg as the preview's locks read it.
int PreviewUndo(Platform& platform, const SettingsReport& settings);

}  // namespace brackwen
