#pragma once

#include <functional>

#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

// --check and --dry-run: runs `preview` under shared locks of the lock
// file (when there is one) and of the game directory, saying first when
// a night holds them. brackwen.cfg is read once, under the first, to find
// the game directory, and handed to the preview as read. Returns the
// preview's exit code, or a failure's.
int WithPreviewLocks(Platform& platform,
                     const std::function<int(const SettingsReport&)>& preview);

}  // namespace brackwen
