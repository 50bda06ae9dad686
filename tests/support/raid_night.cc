/*
 * Builds one fixed night in memory: the settings, the files written with them and the start
 * arguments. RaidNight first sets the odds, then searches for a seed that gives the wanted draws
 * under those odds, and passes it on the command line. The search and the settings file must use
 * the same Settings, or the seed would no longer lead to the same events.
 */
#include "support/raid_night.h"

#include "base/random.h"
#include "settings/settings.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen::test_support {
namespace {

// The generator's first state under which the police visit, arrest Roswen
// and leave the inn alone; the shop (odds 1) is raided whatever it draws.
std::uint32_t SeedForRaidNight(const Settings& s) {
  // Each seed gets a fresh generator. The order of the calls below matters, as every draw moves
  // the state that the next one sees.
  for (std::uint32_t seed = 0;; ++seed) {
    Random random(seed);
    std::uint16_t visit = 1;
    // Each draw overwrites the one before, so the tenth alone decides.
    for (int draw = 0; draw < 10; ++draw) visit = random.DrawBelow(s.visitOdds);
    if (visit != 0) continue;
    if (!random.DrawOneIn(s.arrestOdds)) continue;
    // The term is dropped, but the draw must be made so that the inn's draw starts from the right
    // state.
    random.DrawBelow(s.jailTermMax);
    if (random.DrawOneIn(s.innRaidOdds)) continue;
    return seed;
  }
}

}  // namespace

RaidNightWorld RaidNight() {
  Settings s;
  s.visitOdds = 3;
  s.gameDir = "game/";
  s.innRaidOdds = 3;
  s.hitLimit = 100;
  s.cashLimit = 5000;
  s.defenseLimit = 50;
  s.strengthLimit = 50;
  s.minorLevelGap = 2;
  s.assaultFineRate = 10;
  s.shopRaidOdds = 1;
  s.compensationRate = 2;
  s.arrestOdds = 2;
  s.jailTermMax = 4;
  RaidNightWorld world;
  world.args = {"--seed=" + std::to_string(SeedForRaidNight(s))};
  world.files = {
      {"brackwen.cfg", SettingsFile(s)},
      {"coptime.dat", "2034\r\n20240109\r\n"},
      {"marry.dat", "3\r\n"},
      {"game/marrage.dat", "-1\r\n"},
      {"game/lognow.txt", "`2  Yesterday's news\r\n\x1a"},
      {"game/logold.txt",
       "`2  Bruno `4beat up `2Tim`4 in the forest.\r\n`2  Tim killed himself doing it.\r\n"},
      {"game/mail0.dat", "An old letter\r\n"},
      {"game/player.dat",
       PlayerFile({RecordBuilder("Ann").Level(3).HitPoints(120).Gold(90000),
                   RecordBuilder("Bruno").Level(8).Gold(700),
                   RecordBuilder("Cara").Level(4).Lodging(5),
                   RecordBuilder("Tim").Level(2).Gold(5),
                   RecordBuilder("Dee").Level(5).Defense(60).Strength(70)})},
  };
  world.owners = {{"game/player.dat", {1000, 50}}};
  return world;
}

}  // namespace brackwen::test_support
