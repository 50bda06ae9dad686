#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messages/game_files.h"
#include "platform/plan_file_system.h"
#include "platform/replace_file.h"

namespace brackwen {

// A planned replacement made ready before the night's first flush: its
// temporary written, so that the flush makes its bytes durable before the
// rename can be; and what the file held when it was made ready.
struct ReadyReplacement {
  PreparedReplacement replacement;
  std::optional<std::string> found;  // none: there was no file
};

// Every replacement of `plan`, in its order, made ready. Throws
// RuntimeError.
std::vector<ReadyReplacement> PrepareReplacements(const std::vector<PlannedFile>& plan,
                                                  GameFiles& game);

// Makes the planned writes on the real files, in the order the night
// first made them: each file's lines as one write at its real end, each
// new mail file made exclusively and written once, each replaced file by
// the rename of its ready temporary, all but the last of them, which
// waits for LastReplacement (Roswen's pair: the second may reach the disk
// only after the first has). Throws RuntimeError.
void ApplyPlan(const std::vector<PlannedFile>& plan, GameFiles& game,
               std::vector<ReadyReplacement>& ready);

// The replacement ApplyPlan left, after a flush made the others durable:
// made when its file still holds what it held when made ready. A change
// the game made meanwhile gives way: the replacement is dropped and the
// others are put back as they were, so the pair stays together and every
// byte of the game's is kept; false then. Throws RuntimeError.
bool LastReplacement(GameFiles& game, std::vector<ReadyReplacement>& ready);

}  // namespace brackwen
