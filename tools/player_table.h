#pragma once

#include <string>
#include <vector>

#include "roster/player_record.h"

namespace brackwen {

// The records as an aligned table, one row per record, numbered from 1:
// index, name, level, hit points, gold, defense, strength, experience,
// status, lodging, on-line. Names are shown as ConsoleText shows them.
std::string PlayerTable(const std::vector<PlayerRecord>& records, bool utf8);

// The same columns as comma-separated values with a header line; names
// are quoted.
std::string PlayerCsv(const std::vector<PlayerRecord>& records, bool utf8);

}  // namespace brackwen
