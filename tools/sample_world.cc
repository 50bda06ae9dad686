/*
 * Builds the sample files in memory as strings and writes nothing to disk. MakeSampleWorld seeds
 * one SampleRandom and hands it by reference to the steps that draw, so all draws form a single
 * sequence: the holding record's place and name, then the players in file order, then the two news
 * files. Player names and levels are collected along the way, and the news takes its people from
 * that list. Adding, dropping or reordering a draw shifts the ones after it, which changes the
 * world a given seed yields.
 */
#include "tools/sample_world.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "messages/game_files.h"
#include "roster/player_record.h"
#include "settings/settings.h"
#include "tools/settings_writer.h"

namespace brackwen {
namespace {

// The sample's limits, which its players spread around.
constexpr std::int16_t kHitLimit = 250;
constexpr std::int32_t kCashLimit = 50000;
constexpr std::int32_t kExperienceLimit = 15000;
constexpr std::int16_t kDefenseLimit = 150;
constexpr std::int16_t kStrengthLimit = 150;
// Shared by the settings and the news, so both agree on who is a minor: level 12 against 6 counts,
// 11 against 6 does not.
constexpr std::int16_t kMinorLevelGap = 5;
constexpr std::int16_t kTopLevel = 15;

// Every night a visit, and now and then each of the night's events.
Settings SampleSettings() {
  Settings settings;
  settings.visitOdds = 1;
  // MakeSampleWorld spells this prefix out in its file keys, so the two must change together.
  settings.gameDir = "game/";
  settings.innRaidOdds = 3;
  settings.hitLimit = kHitLimit;
  settings.cashLimit = kCashLimit;
  settings.experienceLimit = kExperienceLimit;
  settings.defenseLimit = kDefenseLimit;
  settings.strengthLimit = kStrengthLimit;
  settings.minorLevelGap = static_cast<std::uint8_t>(kMinorLevelGap);
  settings.assaultFineRate = 10;
  settings.shopRaidOdds = 2;
  settings.compensationRate = 5;
  settings.arrestOdds = 4;
  settings.jailTermMax = 3;
  return settings;
}

// Short names inside longer ones, as players pick them, and a few in the
// game's code page: Zo\x89 is "Zoe" with a diaeresis, J\x81rgen has a
// "u" with one, Ren\x82e an acute "e", \x8Esa an "A" with a diaeresis.
const std::vector<std::string_view> kNames = {
    "Bob",    "Bobby",  "Al",     "Alan",    "Zo\x89",  "Ann",    "Anna",
    "Ed",     "Eddy",   "J\x81rgen", "Kit",  "Kitty",   "Max",    "Maxine",
    "Corwin", "Ren\x82" "e", "Dara", "Finn", "Gwen",    "Hal",    "Ida",
    "Jory",   "Kell",   "Lark",   "Mira",    "\x8E" "sa", "Ned",  "Orla",
    "Pim",    "Quill",  "Rook",   "Sable",   "Tam",     "Una",    "Vale",
    "Wren",   "Yara",   "Zed",    "Alana",   "Annabel"};

// Forty names with four endings make 160 distinct names, enough for kMaxSamplePlayers; a limit
// above 160 would index past this array.
const char* const kRomans[] = {"", " II", " III", " IV"};

// A small generator of its own, so a sample never depends on the night's.
class SampleRandom {
 public:
  // The multiplier is odd, so different seeds start from different states even though the product
  // wraps at 32 bits.
  explicit SampleRandom(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    // Scales the state to 0 through n - 1 by its high bits, because the low bits of such a
    // generator repeat in short cycles. With n = 5, a state of 0x80000000 gives 2.
    return static_cast<std::uint32_t>((std::uint64_t{state_} * n) >> 32);
  }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  // The result runs from limit - below to limit + above - 1: a limit of 250 with 120 and 12 gives
  // 130 to 261. T must be able to hold that upper end.
  template <typename T>
  T Around(T limit, std::int32_t below, std::int32_t above) {
    return static_cast<T>(limit - below +
                          static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(below + above))));
  }

 private:
  std::uint32_t state_;
};

// Index 41 gives "Bobby II": 41 % 40 picks the name and 41 / 40 the ending.
std::string PlayerName(std::size_t i) {
  return std::string(kNames[i % kNames.size()]) + kRomans[i / kNames.size()];
}

// Takes ten draws whatever they turn out to be, each in its own statement; as arguments of one
// call their order would be unspecified.
PlayerRecord MakePlayer(const std::string& name, SampleRandom& random) {
  PlayerRecord record;
  record.SetName(name);
  record.SetAltName(name + " of the Vale");
  record.SetWeaponName(random.OneIn(2) ? "Short Sword" : "Hand Axe");
  record.SetArmorName(random.OneIn(2) ? "Leather" : "Chain Mail");
  record.SetLevel(static_cast<std::int16_t>(1 + random.Below(kTopLevel)));
  // Most players stay under each limit; a few are a little over it.
  record.SetHitPoints(random.Around(kHitLimit, 120, 12));
  record.SetGold(random.Around(kCashLimit, 45000, 6000));
  record.SetExperience(random.Around(kExperienceLimit, 12000, 1500));
  record.SetDefense(random.Around(kDefenseLimit, 80, 6));
  record.SetStrength(random.Around(kStrengthLimit, 80, 6));
  // The game's own bytes: something to carry through untouched.
  record.bytes()[record_layout::kRecordSize - 1] = static_cast<std::uint8_t>(random.Below(256));
  if (random.OneIn(9)) record.SetLodging(5);
  return record;
}

PlayerRecord MakeHolding(bool longName) {
  PlayerRecord record;
  record.SetName(longName ? "Rehabilitation" : "Rehab");
  record.SetLevel(12);
  return record;
}

struct NewsPlayer {
  std::string name;
  std::int16_t level;
};

// Needs a non-empty list.
std::string Pick(const std::vector<NewsPlayer>& players, SampleRandom& random) {
  return players[random.Below(static_cast<std::uint32_t>(players.size()))].name;
}

// An attacker and a victim more than the gap below, when there are such.
bool PickAttackOnMinor(const std::vector<NewsPlayer>& players, SampleRandom& random,
                       std::string* attacker, std::string* victim) {
  // The tries are bounded because there may be no such pair, as when all levels lie close
  // together.
  for (int tries = 0; tries < 20; ++tries) {
    const NewsPlayer& a = players[random.Below(static_cast<std::uint32_t>(players.size()))];
    const NewsPlayer& b = players[random.Below(static_cast<std::uint32_t>(players.size()))];
    if (a.level - b.level > kMinorLevelGap) {
      *attacker = a.name;
      *victim = b.name;
      return true;
    }
  }
  return false;
}

std::string NewsFile(const std::vector<NewsPlayer>& players, SampleRandom& random) {
  std::string news;
  auto entry = [&](const std::string& line) {
    news += line + "\r\n" + std::string(kNewsSeparator) + "\r\n";
  };
  // Twelve named players give 16 entries; the cap of 60 is reached at 56 players.
  const std::size_t entries = std::min<std::size_t>(players.size() + 4, 60);
  for (std::size_t i = 0; i < entries; ++i) {
    std::string a = Pick(players, random);
    std::string b = Pick(players, random);
    // With a single player b can never differ from a, so the redraws stop after eight.
    for (int tries = 0; b == a && tries < 8; ++tries) b = Pick(players, random);
    switch (random.Below(5)) {
      case 0:
        // The result can be ignored: on failure a and b keep the names already picked.
        PickAttackOnMinor(players, random, &a, &b);
        entry("`2  " + a + " `0attacked `2" + b + " `0in the forest and won.");
        break;
      case 1:
        entry("`2  " + b + " `0killed `2" + a + " `0in self defense.");
        break;
      case 2:
        entry("`2  " + a + " `0defeated `2" + b + " `0in the town square.");
        break;
      case 3:
        entry("`2  " + a + " `0bought a round for everyone at the inn.");
        break;
      default:
        entry("`2  " + a + " `0was seen talking to `2" + b + "`0.");
        break;
    }
  }
  return news;
}

// Records are joined back to back in the player file, with nothing between them.
std::string Bytes(const PlayerRecord& record) {
  return std::string(record.bytes().begin(), record.bytes().end());
}

}  // namespace

std::map<std::string, std::string> MakeSampleWorld(const SampleWorldOptions& options) {
  const std::size_t count = std::clamp<std::size_t>(options.players, 1, kMaxSamplePlayers);
  SampleRandom random(options.seed);
  // A full file needs its holding record, or the night would refuse it.
  const bool holding = count == kMaxSamplePlayers || (count > 3 && random.OneIn(2));
  // The place is 1 to count - 1, so the first record is always a player and the news has someone
  // to name. Without a holding record it is count, an index the loop never reaches.
  const std::size_t holdingAt = holding ? 1 + random.Below(static_cast<std::uint32_t>(count - 1)) : count;
  const bool longHoldingName = random.OneIn(2);

  std::string players;
  std::vector<NewsPlayer> named;
  for (std::size_t i = 0, n = 0; i < count; ++i) {
    if (holding && i == holdingAt) {
      players += Bytes(MakeHolding(longHoldingName));
      continue;
    }
    // n counts players only, so the holding record uses up no name: with it at index 3, index 4
    // still gets the fourth name, "Alan".
    const PlayerRecord record = MakePlayer(PlayerName(n++), random);
    named.push_back({record.name(), record.level()});
    players += Bytes(record);
  }
  if (named.empty()) named.push_back({"Bob", 1});

  std::map<std::string, std::string> files;
  files[kSettingsFileName] = SettingsFileText(SampleSettings(), SettingNotes::kExplained);
  files["game/player.dat"] = players;
  files["game/logold.txt"] = NewsFile(named, random);
  // Continues the same sequence rather than reseeding, so this file gets its own entries.
  files["game/lognow.txt"] = NewsFile(named, random);
  files["game/marrage.dat"] = "-1\r\n";
  return files;
}

}  // namespace brackwen
