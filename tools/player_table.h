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

// Reads every whole record of a player file.
IoStatus ReadPlayerFile(FileSystem& files, const std::string& path,
                        PlayerFileContents* contents);

// The records as an aligned table, one row per record, numbered from 1:
// index, name, level, hit points, gold, defense, strength, experience,
// status, lodging, on-line. Names are shown as ConsoleText shows them.
std::string PlayerTable(const std::vector<PlayerRecord>& records, bool utf8);

// The same columns as comma-separated values with a header line; names
// are quoted.
std::string PlayerCsv(const std::vector<PlayerRecord>& records, bool utf8);

}  // namespace brackwen
