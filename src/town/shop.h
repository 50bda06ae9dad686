#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/random.h"
#include "settings/settings.h"
#include "messages/game_files.h"
#include "roster/roster.h"

namespace brackwen {

struct ShopRaid {
  bool raided = false;
  std::string shopKind;                   // "Armor" or "Weapon" when drawn
  std::vector<std::int32_t> compensation;  // per roster entry, on a raid
};

// compensationRate * level^3, exact, clamped into the 32-bit range.
std::int32_t Compensation(std::int32_t compensationRate, std::int16_t level);

// The shop choice and raid draws; on a raid, the news line and every
// entry's compensation mail and gold.
ShopRaid RaidShop(GameFiles& game, const Settings& settings, Random& random,
                  bool innRaided, Roster& roster);

}  // namespace brackwen
