#pragma once

#include <cstdint>
#include <optional>

#include "app/undo/undo_steps.h"

namespace brackwen {

// marry.dat and marrage.dat: both back as before the night, or neither.
void UndoRoswen(UndoSteps& undo);

// What marrage.dat says once Roswen's files are back, as the night reads
// it; none when it is missing or the night would stop on it.
std::optional<std::uint8_t> MarriageAfterUndo(UndoSteps& undo);
// Whether marrage.dat is too long to be read: what the game reads of it is
// not known.
bool MarriageUnread(UndoSteps& undo);

}  // namespace brackwen
