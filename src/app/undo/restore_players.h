#pragma once

#include "app/undo/undo_steps.h"

namespace brackwen {

// player.dat: gold back record by record, on the records as they are now;
// the holding record's old name back, the one made that night removed.
void UndoPlayers(UndoSteps& undo);

}  // namespace brackwen
