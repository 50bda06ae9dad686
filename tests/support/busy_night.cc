/*
 * Builds the settings and players for nights with police work. The BusyNight options each
 * overwrite their own fields and return the same object, so they can be chained in any order.
 * BusyTown and BusyTownOf pick from one fixed list, made anew on each call, so a test may change
 * its players freely.
 */
#include "support/busy_night.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/record_builder.h"

namespace brackwen::test_support {

BusyNight& BusyNight::Arrest(std::uint8_t jailTermMax) {
  settings_.arrestOdds = 1;
  settings_.jailTermMax = jailTermMax;
  return *this;
}

BusyNight& BusyNight::Raid(std::int32_t compensationRate) {
  settings_.shopRaidOdds = 1;
  settings_.compensationRate = compensationRate;
  return *this;
}

BusyNight& BusyNight::Fines(std::int16_t hitLimit, std::int32_t cashLimit) {
  settings_.hitLimit = hitLimit;
  settings_.cashLimit = cashLimit;
  return *this;
}

BusyNight& BusyNight::Assaults(std::uint8_t levelGap, std::int32_t rate) {
  settings_.minorLevelGap = levelGap;
  settings_.assaultFineRate = rate;
  return *this;
}

namespace {

std::vector<PlayerRecord> WholeTown() {
  return {RecordBuilder("Ann").Level(3).HitPoints(105).Gold(100),
          RecordBuilder("Bob").Level(2).Lodging(5).Gold(50),
          RecordBuilder("Cid").Level(1).Gold(9000),
          RecordBuilder("Dee").Level(10).Gold(20000),
          RecordBuilder("Ed").Level(1),
          RecordBuilder("Zo\x89").Level(4).Gold(7)};
}

}  // namespace

std::vector<PlayerRecord> BusyTown(std::size_t size) {
  std::vector<PlayerRecord> town = WholeTown();
  // Capping the size keeps resize from adding blank players: asking for 9 gives the 6 there are.
  town.resize(std::min(size, town.size()));
  return town;
}

std::vector<PlayerRecord> BusyTownOf(std::initializer_list<std::string_view> names) {
  const std::vector<PlayerRecord> town = WholeTown();
  std::vector<PlayerRecord> chosen;
  for (const std::string_view name : names) {
    // Names must match exactly. A name given twice yields two copies, and an unknown one throws
    // rather than leaving a shorter town.
    const auto it = std::find_if(town.begin(), town.end(),
                                 [&](const PlayerRecord& p) { return p.name() == name; });
    if (it == town.end()) throw std::invalid_argument("no such player in the town: " + std::string(name));
    chosen.push_back(*it);
  }
  return chosen;
}

std::vector<PlayerRecord> NumberedTown(std::size_t count) {
  std::vector<PlayerRecord> players = NumberedPlayers(count);
  for (std::size_t i = 0; i < players.size(); ++i) {
    // Player 3 has i = 2 and gets 5 + 6 = 11 hit points. The value fits 16 bits up to i = 10920,
    // which gives 32765.
    players[i].SetHitPoints(static_cast<std::int16_t>(5 + 3 * i));
    players[i].SetLevel(static_cast<std::int16_t>(1 + i % 4));
  }
  return players;
}

}  // namespace brackwen::test_support
