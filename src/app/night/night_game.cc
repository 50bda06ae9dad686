/*
 * Gathers what identifies a game: its directories and player file as Identify sees them, its
 * directory as read from a plan, and a checksum over the player names.
 */
#include "app/night/night_game.h"

#include "app/guard/daily_guard.h"
#include "journal/line_format.h"
#include "journal/night_block.h"
#include "roster/player_record.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {

std::optional<GameRecord> GameOf(FileSystem& files, const std::string& gameDirectory,
                                 const std::string& players) {
  GameRecord game;
  // One failed look gives none for the whole record, never a half-filled one.
  if (!files.Identify("", &game.program).ok()) return std::nullopt;
  if (!files.Identify(gameDirectory, &game.directory).ok()) return std::nullopt;
  if (!players.empty()) {
    game.players.emplace();
    if (!files.Identify(players, &*game.players).ok()) return std::nullopt;
  }
  return game;
}

std::optional<std::string> GameDirectoryOf(const std::vector<PlannedFile>& plan) {
  for (const PlannedFile& file : plan) {
    if (!HasBaseName(file.path, kJailTermFileName) && !HasBaseName(file.path, kStampFileName)) {
      return DirectoryOf(file.path);
    }
  }
  return std::nullopt;
}

std::uint32_t NamesSumOf(const std::string& players) {
  std::string names;
  // The line end keeps names apart: "ab", "c" and "a", "bc" give different text to sum.
  for (const PlayerRecord& record : WholeRecords(players)) names += record.name() + '\n';
  return Crc32(names);
}

}  // namespace brackwen
