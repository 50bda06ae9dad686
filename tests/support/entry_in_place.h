#pragma once

// The game's edit of one player file entry on disk, written in place.
#include <cstddef>
#include <string>

#include "roster/player_record.h"
#include "roster/record_layout.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen::test_support {

// Changes entry `entry` (from 1) of the player file `players` by `edit` and
// writes its record back where it stands.
template <typename Edit>
void EditEntryInPlace(const ScratchWorld& world, const std::string& players, std::size_t entry,
                      Edit edit) {
  PlayerRecord record = WholeRecords(world.Get(players)).at(entry - 1);
  edit(record);
  world.WriteInPlace(players, (entry - 1) * record_layout::kRecordSize, RecordBytes(record));
}

}  // namespace brackwen::test_support
