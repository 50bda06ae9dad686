#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "roster/player_record.h"
#include "settings/settings.h"
#include "support/night_world.h"

namespace brackwen::test_support {

// The settings of a visit night on which the police have work, one part
// of it per option: BusyNight().Arrest(2).Raid(2).Fines(100, 5000).settings().
// A part left out does not happen.
class BusyNight {
 public:
  // Roswen arrested, for a term of up to `jailTermMax` days.
  BusyNight& Arrest(std::uint8_t jailTermMax);
  // The shop raided and its loss paid back at `compensationRate`.
  BusyNight& Raid(std::int32_t compensationRate);
  // Fines for hit points above `hitLimit` and gold above `cashLimit`; a
  // limit of 0 fines nobody.
  BusyNight& Fines(std::int16_t hitLimit, std::int32_t cashLimit);
  // A fine of `rate` per level for an attack on a player `levelGap` or
  // more levels below.
  BusyNight& Assaults(std::uint8_t levelGap, std::int32_t rate);

  Settings settings() const { return settings_; }

 private:
  Settings settings_ = QuietVisitSettings();
};

// The first `size` (at most 6) of the town a busy night works on:
//   Ann  level 3, 105 hit points, 100 gold   over the hit limit of 100
//   Bob  level 2, lodged at the inn, 50 gold
//   Cid  level 1, 9000 gold                  over the cash limit of 5000
//   Dee  level 10, 20000 gold                far above Ed, and over it
//   Ed   level 1
//   Zo\x89 level 4, 7 gold                   a name byte beyond ASCII
std::vector<PlayerRecord> BusyTown(std::size_t size);
// The town's players of these names, in this order.
std::vector<PlayerRecord> BusyTownOf(std::initializer_list<std::string_view> names);

// `count` numbered players ("Player1", ...) with hit points 5, 8, 11, ...
// and levels 1, 2, 3, 4 in turn.
std::vector<PlayerRecord> NumberedTown(std::size_t count);

}  // namespace brackwen::test_support
