#pragma once

#include <string>

#include "app/undo/undo_steps.h"

namespace brackwen {

// News and mail: the night's bytes taken out where they still stand, the
// end-of-file mark it cut put back, a file it made and left empty removed;
// every file read only where the night's bytes are, and all of them
// changed behind one flush of their intent.
void UndoTexts(UndoSteps& undo);

}  // namespace brackwen
