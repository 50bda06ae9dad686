#pragma once

#include <string>

#include "app/guard/night_lock.h"

namespace brackwen::test_support {

// The game directory's lock file, wherever the game directory is. Every
// tree a test compares leaves it out: a night makes it beside the game's
// files, with its pid and time, and the lock tests look at it by name.
inline bool IsGameLockFile(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                      kGameLockFileName) == 0;
}

}  // namespace brackwen::test_support
