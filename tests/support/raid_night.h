#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brackwen::test_support {

// The sweeps' rich night: a countdown, an arrest, an inn warning, a shop
// raid with a mail to every entry, limit fines, an assault fine, and a
// holding record created. Played on 2024-01-10 with `args`.
struct RaidNightWorld {
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  // Owners and groups of the files, where they are not the night's user's:
  // the game's group, which the replaced player file and every new file take.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> owners;
};
RaidNightWorld RaidNight();

}  // namespace brackwen::test_support
