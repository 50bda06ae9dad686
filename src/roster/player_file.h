#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "roster/player_record.h"

namespace brackwen {

// One more than a night takes, so that a look sees a file a night refuses.
inline constexpr std::size_t kMostRecordsLookedAt = 151;

struct PlayerFileContents {
  std::vector<PlayerRecord> records;  // the first ones, at most the limit
  std::uint64_t wholeRecords = 0;     // in the whole file
  std::size_t extraBytes = 0;         // bytes after the last whole record
};

// Reads the start of a player file, for a look at it: nothing is locked or
// checked, and a record cut short is counted, not refused. Records past
// `mostRecords` are counted from the file's size, never read, so no look
// costs more than a night. After a failed read `contents` holds the whole
// records read before it, so a report can show as much as could be read.
IoStatus ReadPlayerFile(FileSystem& files, const std::string& path,
                        PlayerFileContents* contents,
                        std::size_t mostRecords = kMostRecordsLookedAt);

}  // namespace brackwen
