#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/records.h"
#include "platform/file_system.h"
#include "platform/plan_file_system.h"

// What binds a night's block to the files it wrote, for an undo to tell
// them from a copy's or another game's.
namespace brackwen {

// The program's directory (the current one) and `gameDirectory` by device
// and inode, and `players` too when given; none when one cannot be looked
// at (the undo then has only the files' own evidence).
std::optional<GameRecord> GameOf(FileSystem& files, const std::string& gameDirectory,
                                 const std::string& players = "");

// The game's directory, from a file of the plan that lies there: all but
// Roswen's term and the stamp, which lie in the program's.
std::optional<std::string> GameDirectoryOf(const std::vector<PlannedFile>& plan);

// A checksum of the names of the player file's records, in order: a
// record removed or moved changes it.
std::uint32_t NamesSumOf(const std::string& players);

}  // namespace brackwen
