#pragma once

// The bench's worlds: the players, their news and the directories a night
// runs in.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen::bench {

inline constexpr std::uint8_t kMinorLevelGap = 10;

struct Player {
  std::string name;
  std::int16_t level;
};

// `count` players with names that run into each other (Bob, Bobby, ...),
// levels 1 to 60, a few bullies at the top and a minor who is never named.
std::vector<Player> MakePlayers(std::size_t count, std::mt19937& random);

// The usual world: `count` players whose names never run into each other,
// so that only the bullies are found and the search for everyone else
// stays open to the end of the news. Levels as MakePlayers gives them.
std::vector<Player> MakeDistinctPlayers(std::size_t count, std::mt19937& random);

// News of many nights, about `bytes` long, naming `players`.
void WriteNews(const std::filesystem::path& path, const std::vector<Player>& players,
               std::uint64_t bytes, std::mt19937& random);

// The players' names and the holding record's, one a line, for grep -f.
void WriteNames(const std::filesystem::path& path, const std::vector<Player>& players);

void WriteFile(const std::filesystem::path& path, std::string_view contents);

struct World {
  std::filesystem::path dir;
  std::string pristinePlayers;
};

// A world in `dir` whose yesterday's news is `news`: brackwen.cfg, and
// under game/ the news linked in; the player file is written by ResetWorld.
World MakeWorld(const std::filesystem::path& dir, const std::vector<Player>& players,
                const std::filesystem::path& news);

// How the program's journal stands before a night: none (the first night),
// or as the nights before left it.
enum class Journal { kEmpty, kKept };

// Puts the world back as it was before a night.
void ResetWorld(const World& world, Journal journal = Journal::kEmpty);

// Mail files of the world holding `text`, to show what the night did.
int CountMailWith(const World& world, std::string_view text);

// The notices a night left: assault fines and limit clauses.
std::size_t CountNotices(const World& world);

}  // namespace brackwen::bench
