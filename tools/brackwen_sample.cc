// Writes a small sample world to try the program on: a player file, the
// two news files and a brackwen.cfg that points at them.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "roster/player_record.h"

namespace {

using brackwen::PlayerRecord;

struct Options {
  std::string dir;
  std::size_t players = 12;
  std::uint32_t seed = 1;
};

// A small generator of its own, so a sample does not depend on the night's.
class SampleRandom {
 public:
  explicit SampleRandom(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return n == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{state_} * n) >> 32);
  }

 private:
  std::uint32_t state_;
};

const std::vector<std::string> kNames = {
    "Bob",   "Bobby",  "Alice",   "Ali",    "Corwin", "Dara",  "Edda",
    "Finn",  "Gwen",   "Hal",     "Ida",    "Jory",   "Kell",  "Lark",
    "Mira",  "Ned",    "Orla",    "Pim",    "Quill",  "Rook",  "Sable",
    "Tam",   "Una",    "Vale",    "Wren",   "Xan",    "Yara",  "Zed"};

std::string PlayerName(std::size_t i) {
  if (i < kNames.size()) return kNames[i];
  return kNames[i % kNames.size()] + std::to_string(i / kNames.size());
}

PlayerRecord MakePlayer(std::size_t i, SampleRandom& random) {
  PlayerRecord record;
  record.SetName(PlayerName(i));
  record.SetAltName(PlayerName(i) + " the Wanderer");
  record.SetWeaponName(random.Below(2) ? "Short Sword" : "Hand Axe");
  record.SetArmorName(random.Below(2) ? "Leather" : "Chain Mail");
  const auto level = static_cast<std::int16_t>(1 + random.Below(14));
  record.SetLevel(level);
  // Stats scatter around the sample's limits, so some players are over.
  record.SetHitPoints(static_cast<std::int16_t>(level * 20 + random.Below(80)));
  record.SetGold(static_cast<std::int32_t>(random.Below(60000)));
  record.SetDefense(static_cast<std::int16_t>(level * 10 + random.Below(60)));
  record.SetStrength(static_cast<std::int16_t>(level * 10 + random.Below(60)));
  record.SetExperience(static_cast<std::int32_t>(level * 900 + random.Below(4000)));
  if (random.Below(9) == 0) record.SetLodging(5);
  return record;
}

PlayerRecord MakeHolding() {
  PlayerRecord record;
  record.SetName("Rehab");
  record.SetLevel(12);
  return record;
}

std::string NewsLines(const std::vector<std::string>& names, SampleRandom& random) {
  std::string news;
  auto line = [&](const std::string& text) { news += text + "\r\n"; };
  for (std::size_t i = 0; i < names.size() * 2; ++i) {
    const std::string& a = names[random.Below(static_cast<std::uint32_t>(names.size()))];
    const std::string& b = names[random.Below(static_cast<std::uint32_t>(names.size()))];
    switch (random.Below(4)) {
      case 0: line("`2  " + a + " `0attacked `2" + b + " in the forest."); break;
      case 1: line("`2  " + a + " `0killed `2" + b + " in self defense."); break;
      case 2: line("`2  " + a + " `0bought a round at the inn."); break;
      default: line("`2  " + a + " `0was seen talking to " + b + "."); break;
    }
    line("`.                                `2-`0=`2-`0=`2-`0=`2-");
  }
  return news;
}

std::string Settings() {
  return "1 visitOdds: the police visit every night\r\n"
         "game/\r\n"
         "3 innRaidOdds\r\n"
         "250 hitLimit\r\n"
         "50000 cashLimit\r\n"
         "15000 experienceLimit\r\n"
         "150 defenseLimit\r\n"
         "150 strengthLimit\r\n"
         "5 minorLevelGap\r\n"
         "10 assaultFineRate\r\n"
         "2 shopRaidOdds\r\n"
         "5 compensationRate\r\n"
         "4 arrestOdds\r\n"
         "3 jailTermMax\r\n";
}

bool WriteWhole(brackwen::FileSystem& files, const std::string& path,
                const std::string& contents) {
  std::unique_ptr<brackwen::File> file;
  brackwen::IoStatus status = files.Create(path, &file);
  if (status.ok()) status = file->Write(contents);
  if (status.ok()) status = file->Close();
  if (!status.ok()) std::cerr << "brackwen-sample: " << status.detail << "\n";
  return status.ok();
}

bool ParseCount(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::uint64_t value = 0;
    if ((arg == "--players" || arg == "--seed") && i + 1 < argc) {
      const std::string text = argv[++i];
      if (arg == "--players") {
        if (!ParseCount(text, 150, &value) || value == 0) return false;
        options->players = value;
      } else {
        if (!ParseCount(text, 0xFFFFFFFFu, &value)) return false;
        options->seed = static_cast<std::uint32_t>(value);
      }
    } else if (options->dir.empty() && !arg.empty() && arg[0] != '-') {
      options->dir = arg;
    } else {
      return false;
    }
  }
  return !options->dir.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << "Usage: brackwen-sample DIR [--players N] [--seed S]\n"
                 "  N from 1 to 150 (default 12)\n";
    return 2;
  }
  brackwen::PosixFileSystem files;
  const std::string dir = options.dir + "/";
  std::error_code error;
  std::filesystem::create_directories(dir + "game", error);
  if (error) {
    std::cerr << "brackwen-sample: cannot make " << dir << "game: " << error.message() << "\n";
    return 1;
  }
  SampleRandom random(options.seed);
  std::string players;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < options.players; ++i) {
    const bool holding = options.players > 3 && i == options.players / 2 &&
                         random.Below(2) == 0;
    const PlayerRecord record = holding ? MakeHolding() : MakePlayer(i, random);
    names.push_back(record.name());
    players.append(record.bytes().begin(), record.bytes().end());
  }
  const bool ok = WriteWhole(files, dir + "game/player.dat", players) &&
                  WriteWhole(files, dir + "game/lognow.txt", NewsLines(names, random)) &&
                  WriteWhole(files, dir + "game/logold.txt", NewsLines(names, random)) &&
                  WriteWhole(files, dir + "brackwen.cfg", Settings());
  if (!ok) return 1;
  std::cout << "Sample world of " << options.players << " players in " << options.dir << "\n";
  return 0;
}
