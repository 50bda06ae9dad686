#pragma once

#include <functional>

#include "platform/platform.h"

namespace brackwen {

// --check and --dry-run: runs `preview` under shared locks of the lock
// file (when there is one) and of the game directory, saying first when
// a night holds them. Returns the preview's exit code, or a failure's.
int WithPreviewLocks(Platform& platform, const std::function<int()>& preview);

}  // namespace brackwen
