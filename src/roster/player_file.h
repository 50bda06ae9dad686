#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "roster/player_record.h"

namespace brackwen {

struct PlayerFileContents {
  std::vector<PlayerRecord> records;
  std::size_t extraBytes = 0;  // bytes after the last whole record
};

// Reads a player file whole, for a look at it: nothing is locked or
// checked, and a record cut short is counted, not refused. After a failed
// read `contents` holds the whole records read before it, so a report can
// show as much as could be read.
IoStatus ReadPlayerFile(FileSystem& files, const std::string& path,
                        PlayerFileContents* contents);

}  // namespace brackwen
