#pragma once

// The worlds of the undo's round trip: a seeded random world before its
// night, and the game's edits of what the night left.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwen::test_support {

using FileTree = std::map<std::string, std::string>;

// What the game does to its files between the night and the undo.
enum class GameEdit {
  kNothing,
  kGoldChanged,            // a player's gold, up or down
  kLetterConsumedInFront,  // the older letter in front of the night's mail
  kMailRead,               // a mail file the night wrote to, emptied
  kFinedRecordDeleted,     // and the next record, of the same name, slid into its place
  kNewsAppended,           // an entry behind the night's news
  kDayChanged,             // lognow.txt became logold.txt; a new lognow.txt
  kPlayerAppended,         // a new player at the end of player.dat
  kMarriageChanged,        // marrage.dat given another number
};

struct GameEditKind {
  GameEdit edit;
  const char* name;
};
// Every edit, by the name a test row and BRACKWEN_ROUND_TRIP_KINDS use.
const std::vector<GameEditKind>& GameEditKinds();
std::optional<GameEdit> GameEditNamed(std::string_view name);
const char* NameOf(GameEdit edit);

// A world before its night: its files, by path from the program's
// directory (brackwen.cfg there, the game's under "game/"), and the
// night's arguments. The same seed and edit always give the same world.
struct RoundTripWorld {
  std::uint32_t seed = 0;
  GameEdit edit = GameEdit::kNothing;
  FileTree files;
  std::vector<std::string> nightArgs;
  // For kFinedRecordDeleted: the record (from 0) above the cash limit
  // that the next one's name repeats.
  std::optional<std::size_t> twinAt;
};
RoundTripWorld MakeRoundTripWorld(std::uint32_t seed, GameEdit edit);

// The game's edit made on the files the night left (`afterGame`) and the
// same edit on the files before the night (`expected`).
struct EditedWorld {
  FileTree afterGame;
  FileTree expected;
  std::string what;  // what the game did, in a few words
  // Mail files the night made that the game emptied: removed or left
  // empty, the game reads them alike.
  std::set<std::string> emptyOrMissing;
  // Files the game renamed first (from, to), as it turns the day's news
  // into the old news; the bytes of afterGame are written after them.
  std::vector<std::pair<std::string, std::string>> renames;
  // The record (from 0) the game deleted: the entries behind it were one
  // place further on the night's numbering.
  std::optional<std::size_t> deletedEntry;
};
EditedWorld MakeGameEdit(const RoundTripWorld& world, const FileTree& night);

// The game's files and Roswen's out of a whole tree: the program's own
// (stamp, lock, journal) and the game directory's lock left out.
FileTree GameFilesOf(const FileTree& all);

}  // namespace brackwen::test_support
