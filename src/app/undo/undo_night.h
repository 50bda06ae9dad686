#pragma once

#include "platform/platform.h"

namespace brackwen {

// --undo left something as it was: it could not be taken back safely.
inline constexpr int kPartialUndoExitCode = 80;

// --undo: takes back the last night of the journal that wrote the game's
// files and has not been taken back (or first finishes an undo that was
// stopped part-way), under the night's locks, and says what it did.
// `preview` (--undo -n) says what it would do and changes nothing.
int RunUndo(Platform& platform, bool preview);

}  // namespace brackwen
