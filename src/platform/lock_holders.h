#pragma once

#include <vector>

#include "platform/file_system.h"

namespace brackwen {

// The processes that Linux names as holding a flock on the open file `fd`
// (/proc/locks), the longest-running first; none where it names none, as
// in a container that hides them.
std::vector<LockHolder> LockHoldersOf(int fd);

}  // namespace brackwen
