#pragma once

#include <functional>

#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

// --check, --dry-run and --undo -n: runs `preview` under shared locks of
// the lock files of the program's and the game's directory (where a night
// has made them), saying first when a night holds them. brackwen.cfg is
// read once, under the first, to find the game directory, and handed to
// the preview as read. Returns the preview's exit code, or a failure's.
int WithPreviewLocks(Platform& platform,
                     const std::function<int(const SettingsReport&)>& preview);

}  // namespace brackwen
