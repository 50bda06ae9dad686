#pragma once

#include <vector>

#include "messages/game_files.h"
#include "platform/plan_file_system.h"

namespace brackwen {

// Makes the planned writes on the real files, in the order the night
// first made them: each file's lines as one write at its real end, each
// new mail file made exclusively and written once, each replaced file by
// one rename. Throws RuntimeError.
void ApplyPlan(const std::vector<PlannedFile>& plan, GameFiles& game);

}  // namespace brackwen
