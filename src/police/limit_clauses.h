#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "messages/game_files.h"
#include "roster/player_record.h"

namespace brackwen {

struct Fine {
  std::string reason;   // "HitLimit", "CashLimit", ..., "Assault"
  std::int32_t amount;  // what was taken from the gold
};

// Holds the entry against the five limits; each clause that fires mails a
// notice and takes its fine from the entry's gold. Returns the fines in
// clause order.
std::vector<Fine> ApplyLimitClauses(GameFiles& game, const Settings& settings,
                                    PlayerRecord& entry,
                                    std::string_view playerNumber);

}  // namespace brackwen
