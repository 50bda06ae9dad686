#include "bench/worlds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "roster/player_record.h"
#include "settings/settings.h"
#include "tools/settings_writer.h"

namespace fs = std::filesystem;

namespace brackwen::bench {
namespace {

constexpr int kTopLevel = 60;
// Only these few beat a minor outright; everybody else fights his equals
// or in self defense. Names inside names (Bob in Bobby) convict many more,
// as the rule has it, but the holding record is never named and so keeps
// the search going to the end of the news.
constexpr std::size_t kBullies = 15;

// Names that run into each other, as players choose them.
std::vector<std::string> OverlappingNames(std::size_t count) {
  const char* const stems[] = {"Bob", "Al",  "Ann", "Tim", "Jo",  "Max",
                               "Eve", "Sam", "Lee", "Kim", "Ed",  "Di",
                               "Ros", "Ben", "Liz", "Ian", "Mo",  "Ty",
                               "Rob", "Ada"};
  const char* const endings[] = {"",     "by",   "bie", "o",    "ina",
                                 "son",  "bert", "an",  " Jr",  "the Bold",
                                 "ster", "ella"};
  std::vector<std::string> names;
  for (const char* ending : endings) {
    for (const char* stem : stems) {
      if (names.size() == count) return names;
      names.push_back(std::string(stem) + ending);
    }
  }
  return names;
}

// Names as players choose them when none runs into another: no name is
// part of another, nor of the holding record's.
std::vector<std::string> DistinctNames(std::size_t count, std::mt19937& random) {
  const char* const syllables[] = {"ka", "ren", "dor", "mi",  "la", "tho", "vin",
                                   "sel", "gar", "ul", "bri", "ne", "os",  "fen",
                                   "wyn", "hal", "ma", "rik", "ta", "zo"};
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string name;
    const std::size_t parts = 2 + random() % 2;
    for (std::size_t i = 0; i < parts; ++i) name += syllables[random() % 20];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    bool clash = name.find("Rehab") != std::string::npos;
    for (const std::string& other : names) {
      clash = clash || other.find(name) != std::string::npos ||
              name.find(other) != std::string::npos;
    }
    if (!clash) names.push_back(name);
  }
  return names;
}

std::vector<Player> WithLevels(const std::vector<std::string>& names,
                               std::mt19937& random) {
  std::vector<Player> players;
  for (const std::string& name : names) {
    players.push_back({name, static_cast<std::int16_t>(1 + random() % kTopLevel)});
  }
  const std::size_t count = players.size();
  for (std::size_t i = 0; i < kBullies; ++i) {
    players[i * 7 % count].level = static_cast<std::int16_t>(kTopLevel - i);
  }
  // A minor of the holding record, which the news never names: the search
  // can never be done with it early, however few the players.
  players[1].level = 1;
  return players;
}

// The players plus a holding record, so the roster needs no slot of its own.
std::string PlayerFile(const std::vector<Player>& players) {
  std::string bytes;
  auto add = [&](const PlayerRecord& record) {
    bytes.append(reinterpret_cast<const char*>(record.bytes().data()),
                 record.bytes().size());
  };
  for (std::size_t i = 0; i < players.size(); ++i) {
    PlayerRecord record;
    record.SetName(players[i].name);
    record.SetLevel(players[i].level);
    // A few over each limit, as on a real night.
    record.SetHitPoints(static_cast<std::int16_t>(100 + i * 37 % 900));
    record.SetGold(static_cast<std::int32_t>(1000 + i * 997 % 90000));
    record.SetExperience(static_cast<std::int32_t>(i * 12345));
    record.SetDefense(static_cast<std::int16_t>(i * 11 % 40));
    record.SetStrength(static_cast<std::int16_t>(i * 13 % 50));
    add(record);
  }
  PlayerRecord holding;
  holding.SetName("Rehab");
  holding.SetLevel(12);
  add(holding);
  return bytes;
}

// Every night a visit and a shop raid (every entry gets compensation
// mail), and limits that a few players exceed.
Settings BenchSettings() {
  Settings settings;
  settings.visitOdds = 1;
  settings.gameDir = "game/";
  settings.innRaidOdds = 0;
  settings.hitLimit = 950;
  settings.cashLimit = 250000;
  settings.experienceLimit = 1800000;
  settings.defenseLimit = 38;
  settings.strengthLimit = 48;
  settings.minorLevelGap = kMinorLevelGap;
  settings.assaultFineRate = 100;
  settings.shopRaidOdds = 1;
  settings.compensationRate = 1;
  settings.arrestOdds = 0;
  settings.jailTermMax = 5;
  return settings;
}

}  // namespace

std::vector<Player> MakePlayers(std::size_t count, std::mt19937& random) {
  return WithLevels(OverlappingNames(count), random);
}

std::vector<Player> MakeDistinctPlayers(std::size_t count, std::mt19937& random) {
  return WithLevels(DistinctNames(count, random), random);
}

void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
}

// Fights between players of about one level, now and then a bully beating
// a minor, fights in self defense between anyone, and town gossip that
// names nobody.
void WriteNews(const fs::path& path, const std::vector<Player>& players,
               std::uint64_t bytes, std::mt19937& random) {
  const char* const places[] = {"the Inn", "the Weapon shop", "the gate",
                                "the old mill", "the Armor shop", "the docks"};
  const char* const gossip[] = {
      "`0  A wagon of turnips overturned on the market square.",
      "`0  The bells of the chapel rang at noon, as they always do.",
      "`0  A stranger in a grey cloak was seen on the north road.",
      "`0  Prices at the market went up again this week, folk say."};
  std::vector<std::size_t> bullies;
  for (std::size_t i = 0; i < kBullies; ++i) bullies.push_back(i * 7 % players.size());
  auto anyone = [&]() -> const Player& { return players[random() % players.size()]; };
  // Somebody whose level is (or is not) more than the gap below `level`.
  auto opponent = [&](int level, bool minor) -> const Player& {
    for (;;) {
      const Player& other = anyone();
      if ((other.level < level - kMinorLevelGap) == minor &&
          (minor || other.level <= level + kMinorLevelGap)) {
        return other;
      }
    }
  };
  auto fight = [&](const Player& a, const Player& b, const char* how) {
    return "`2  " + a.name + " `0" + how + " `2" + b.name + " `0near " +
           places[random() % 6] + "!\r\n";
  };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string buffer;
  std::uint64_t written = 0;
  while (written < bytes) {
    buffer.clear();
    // Written a megabyte at a time, never much past the size asked for.
    const std::uint64_t batch = std::min<std::uint64_t>(1u << 20, bytes - written);
    while (buffer.size() < batch) {
      const unsigned kind = random() % 1000;
      if (kind < 2) {
        const Player& bully = players[bullies[random() % bullies.size()]];
        buffer += fight(bully, opponent(bully.level, true), "beat up");
      } else if (kind < 450) {
        const Player& a = anyone();
        buffer += fight(a, opponent(a.level, false), "attacked");
      } else if (kind < 550) {
        buffer += "`2  " + anyone().name + " `0hit `2" + anyone().name +
                  " `0in self defense.\r\n";
      } else {
        buffer += std::string(gossip[random() % 4]) + "\r\n";
      }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    written += buffer.size();
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
  // On disk before any night: the game wrote its news during the day, so
  // a night's flushes do not wait for it; those of the first nights timed
  // here would otherwise write out what this bench just wrote (200 MB).
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    std::cerr << "cannot flush " << path << "\n";
    std::exit(2);
  }
  close(fd);
}

void WriteNames(const fs::path& path, const std::vector<Player>& players) {
  std::string names;
  for (const Player& p : players) names += p.name + "\n";
  names += "Rehab\n";
  WriteFile(path, names);
}

World MakeWorld(const fs::path& dir, const std::vector<Player>& players,
                const fs::path& news) {
  fs::create_directories(dir / "game");
  WriteFile(dir / kSettingsFileName, SettingsFileText(BenchSettings()));
  World world{dir, PlayerFile(players)};
  // Without MAINT the police search yesterday's news, logold.txt.
  fs::remove(dir / "game" / "logold.txt");
  fs::create_symlink(fs::absolute(news), dir / "game" / "logold.txt");
  return world;
}

void ResetWorld(const World& world, Journal journal) {
  const fs::path game = world.dir / "game";
  for (const auto& entry : fs::directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mail", 0) == 0 || name.find(".brackwen-") != std::string::npos) {
      fs::remove(entry.path());
    }
  }
  fs::remove(world.dir / "coptime.dat");
  fs::remove(world.dir / "marry.dat");
  if (journal == Journal::kEmpty) fs::remove(world.dir / "brackwen.journal");
  WriteFile(game / "player.dat", world.pristinePlayers);
  WriteFile(game / "lognow.txt", "");
}

int CountMailWith(const World& world, std::string_view text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(world.dir / "game")) {
    if (entry.path().filename().string().rfind("mail", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string mail{std::istreambuf_iterator<char>(in), {}};
    if (mail.find(text) != std::string::npos) ++count;
  }
  return count;
}

std::size_t CountNotices(const World& world) {
  return static_cast<std::size_t>(CountMailWith(world, "GUILTY") +
                                  CountMailWith(world, "Clause."));
}

}  // namespace brackwen::bench
