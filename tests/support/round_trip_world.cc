/*
 * Makes the seeded worlds for the round trip and plans the game's edit on what a night left.
 * MakeRoundTripWorld takes a sample world, adds twins, old mail and other traces, and sets the
 * night's arguments. MakeGameEdit then starts two trees: afterGame from the night's files and
 * expected from the world before the night. The chosen edit function makes the same change to
 * both, so expected becomes the old world plus the game's edit, which is what the undo is measured
 * against.
 */
#include "support/round_trip_world.h"

#include <algorithm>
#include <random>

#include "messages/game_files.h"
#include "roster/player_record.h"
#include "support/game_lock.h"
#include "support/record_builder.h"
#include "tools/sample_world.h"

namespace brackwen::test_support {
namespace {

constexpr const char* kPlayers = "game/player.dat";
constexpr const char* kNews = "game/lognow.txt";
constexpr const char* kOldNews = "game/logold.txt";
constexpr const char* kMarriage = "game/marrage.dat";
constexpr const char* kJailTerm = "marry.dat";
// The sample's cash limit, which a record is put above to be fined.
constexpr std::int32_t kCashLimit = 50000;

// Its own generator, so that a world hangs on nothing of the night's.
class WorldRandom {
 public:
  // The product wraps at 32 bits, and since the multiplier is odd, different seeds stay different.
  // Seed 0 starts the engine at 17, seed 1 at 2654435778.
  explicit WorldRandom(std::uint32_t seed) : engine_(seed * 2654435761u + 17u) {}
  std::uint32_t Below(std::size_t n) {
    // Zero is answered without a draw, as a modulo by zero is undefined. The plain modulo gives
    // the same numbers with every standard library, which std::uniform_int_distribution does not
    // promise.
    return n == 0 ? 0 : static_cast<std::uint32_t>(engine_() % n);
  }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }

 private:
  std::mt19937 engine_;
};

// The edit's own draws: another stream than the world's.
WorldRandom EditRandom(const RoundTripWorld& world) {
  // The XOR with a nonzero constant gives a seed that differs from the world's. More draws while
  // making the world therefore do not shift the edit's.
  return WorldRandom(world.seed ^ 0x5bd1e995u);
}

bool IsHolding(const PlayerRecord& record) {
  return record.name() == "Rehab" || record.name() == "Rehabilitation";
}

// rfind from position 0 can match only at the start, so this is a prefix test.
bool IsMail(const std::string& path) { return path.rfind("game/mail", 0) == 0; }

// Mail files count from 0 like the record index, while messages count entries from 1:
// game/mail0.dat belongs to entry 1.
std::string MailOf(std::size_t index) { return "game/mail" + std::to_string(index) + ".dat"; }

// Most worlds small or middling, one in ten full: as the sample tools pick.
std::size_t PlayersFor(std::uint32_t seed, GameEdit edit) {
  // Gives 2 to 121 players: seed 3 has 2 + 111 = 113. Seeds ending in 0 get the full number, and
  // those ending in 1 or 2 come out at 2 or 3 players.
  std::size_t players = 2 + (seed * 37u) % 120u;
  if (seed % 10 == 0) players = kMaxSamplePlayers;
  if (seed % 10 == 1 || seed % 10 == 2) players = 1 + seed % 5;
  // Five players leave room for a pair of twins, even with a holding record in the middle.
  if (edit == GameEdit::kFinedRecordDeleted) players = std::max<std::size_t>(players, 5);
  // One place stays free for the player that AppendPlayer adds.
  if (edit == GameEdit::kPlayerAppended) players = std::min(players, kMaxSamplePlayers - 1);
  return players;
}

std::string Letter(const std::string& from, const std::string& to) {
  return "`0  " + from + " `2wrote: meet me at the inn, " + to + ".\r\n";
}

std::string GameNewsEntry(const std::string& name) {
  return "`2  " + name + " `0slew the red dragon!\r\n" + std::string(kNewsSeparator) + "\r\n";
}

// Two adjacent players of one name, the first above the cash limit (and
// now and then the second too), for the edit that deletes the first.
std::size_t MakeTwins(std::vector<PlayerRecord>& records, WorldRandom& random) {
  std::vector<std::size_t> places;
  // Written as i + 1 < size() because size() - 1 would wrap round on an empty list.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (!IsHolding(records[i]) && !IsHolding(records[i + 1])) places.push_back(i);
  }
  // Needs at least one free pair, which is why PlayersFor sets a minimum for this edit.
  const std::size_t at = places[random.Below(places.size())];
  // Gives 60000 to 79999 gold, above the limit of 50000; a rich twin below gets 55000 to 63999.
  records[at].SetGold(kCashLimit + 10000 + static_cast<std::int32_t>(random.Below(20000)));
  records[at + 1].SetName(records[at].name());
  if (random.OneIn(2)) {
    records[at + 1].SetGold(kCashLimit + 5000 + static_cast<std::int32_t>(random.Below(9000)));
  }
  return at;
}

// Old mail, an end-of-file mark, Roswen held: what a game's files hold
// now and then before a night.
void AddGameHistory(RoundTripWorld& world, const std::vector<PlayerRecord>& records,
                    WorldRandom& random) {
  // Old letters for every player where the edit needs them, and for half
  // of them where it reads a file the night made or one it wrote behind.
  const bool everyone = world.edit == GameEdit::kLetterConsumedInFront;
  const std::uint32_t odds = world.edit == GameEdit::kMailRead ? 2 : 3;
  std::optional<std::size_t> holding;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (IsHolding(records[i])) {
      // The holding record gets no mail. Its index is kept for the jail term below.
      holding = i;
      continue;
    }
    if (!everyone && !random.OneIn(odds)) continue;
    const std::string& from = records[random.Below(records.size())].name();
    // Two letters per file, so that ConsumeLetterInFront can take the first and still leave an old
    // one behind it.
    world.files[MailOf(i)] = Letter(from, records[i].name()) + Letter("Ida", records[i].name());
  }
  // Mail to read, whether the night writes any or not.
  if (world.edit == GameEdit::kMailRead && !records.empty() && !IsHolding(records[0])) {
    // emplace keeps a file that is already there, so letters from the loop are not lost.
    world.files.emplace(MailOf(0), Letter("Ida", records[0].name()));
  }
  // AppendNews has a case of its own for this mark, because the night may cut it.
  if (random.OneIn(4)) world.files[kNews] += '\x1a';
  // Both files are set together: a term of 1 to 3, and the holding record's index from 0 as the
  // one married. Without a holding record there is no draw.
  if (holding && random.OneIn(4)) {
    world.files[kJailTerm] = std::to_string(1 + random.Below(3)) + "\r\n";
    world.files[kMarriage] = std::to_string(*holding) + "\r\n";
  }
}

}  // namespace

const std::vector<GameEditKind>& GameEditKinds() {
  // Both lookups below search this table. A new edit needs a line here and a case in EditOf, since
  // MakeGameEdit calls what EditOf returns straight away.
  static const std::vector<GameEditKind> kinds = {
      {GameEdit::kNothing, "Nothing"},
      {GameEdit::kGoldChanged, "GoldChanged"},
      {GameEdit::kLetterConsumedInFront, "LetterConsumedInFront"},
      {GameEdit::kMailRead, "MailRead"},
      {GameEdit::kFinedRecordDeleted, "FinedRecordDeleted"},
      {GameEdit::kNewsAppended, "NewsAppended"},
      {GameEdit::kDayChanged, "DayChanged"},
      {GameEdit::kPlayerAppended, "PlayerAppended"},
      {GameEdit::kMarriageChanged, "MarriageChanged"},
  };
  return kinds;
}

std::optional<GameEdit> GameEditNamed(std::string_view name) {
  for (const GameEditKind& kind : GameEditKinds()) {
    if (name == kind.name) return kind.edit;
  }
  return std::nullopt;
}

const char* NameOf(GameEdit edit) {
  for (const GameEditKind& kind : GameEditKinds()) {
    if (kind.edit == edit) return kind.name;
  }
  // An edit missing from the table still gets a printable name.
  return "?";
}

RoundTripWorld MakeRoundTripWorld(std::uint32_t seed, GameEdit edit) {
  RoundTripWorld world;
  world.seed = seed;
  world.edit = edit;
  for (auto& [path, bytes] : MakeSampleWorld({PlayersFor(seed, edit), seed})) {
    world.files[path] = bytes;
  }
  WorldRandom random(seed);
  std::vector<PlayerRecord> records = WholeRecords(world.files[kPlayers]);
  if (edit == GameEdit::kFinedRecordDeleted) {
    // Twins come before AddGameHistory, which puts the players' names into letters and so must see
    // the changed name.
    world.twinAt = MakeTwins(records, random);
    world.files[kPlayers] = PlayerFile(records);
  }
  AddGameHistory(world, records, random);
  world.nightArgs = {"--seed=" + std::to_string(seed)};
  // Switches every three seeds: 0 to 2 run without MAINT, 3 to 5 with it, 6 to 8 without.
  if (seed / 3 % 2 == 1) world.nightArgs.push_back("MAINT");
  return world;
}

FileTree GameFilesOf(const FileTree& all) {
  FileTree game;
  for (const auto& [path, bytes] : all) {
    // These files are the program's own or the lock's, so a difference in them does not count in
    // the verdict. marry.dat stays in.
    if (path == "coptime.dat" || path == "brackwen.lock" || path == "brackwen.journal") continue;
    if (IsGameLockFile(path)) continue;
    game[path] = bytes;
  }
  return game;
}

namespace {

// What an edit function works with. The world and the night are read-only; an edit must change
// both trees in `edited` and set `what`. The references are valid for the one MakeGameEdit call.
struct EditContext {
  const RoundTripWorld& world;
  const FileTree& night;
  EditedWorld& edited;
  WorldRandom random;
};

using EditFunction = void (*)(EditContext&);

void WriteRecords(FileTree& tree, const std::vector<PlayerRecord>& records) {
  tree[kPlayers] = PlayerFile(records);
}

void ChangeGold(EditContext& c) {
  std::vector<PlayerRecord> before = WholeRecords(c.edited.expected[kPlayers]);
  std::vector<PlayerRecord> after = WholeRecords(c.edited.afterGame[kPlayers]);
  // The night may have added a record, so the pick stays within the entries both trees have.
  const std::size_t count = std::min(before.size(), after.size());
  if (count == 0) {
    c.edited.what = "no player to change";
    return;
  }
  const std::size_t i = c.random.Below(count);
  std::int32_t delta = 1 + static_cast<std::int32_t>(c.random.Below(500));
  // The gold falls only if both amounts can bear it, so neither goes below zero.
  if (c.random.OneIn(2) && std::min(before[i].gold(), after[i].gold()) >= delta) delta = -delta;
  // The change is relative because the night may have taken a fine. With 60000 before, 58000 after
  // and a delta of -200, the trees get 59800 and 57800.
  before[i].SetGold(before[i].gold() + delta);
  after[i].SetGold(after[i].gold() + delta);
  WriteRecords(c.edited.expected, before);
  WriteRecords(c.edited.afterGame, after);
  c.edited.what = "entry " + std::to_string(i + 1) + "'s gold changed by " + std::to_string(delta);
}

// Mail files the night wrote to, made or appended.
std::vector<std::string> NightMail(const EditContext& c) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : c.night) {
    // A file counts if it was absent before the night or its bytes have changed since.
    const auto before = c.world.files.find(path);
    if (IsMail(path) && (before == c.world.files.end() || before->second != bytes)) {
      paths.push_back(path);
    }
  }
  return paths;
}

std::vector<std::string> OldMail(const EditContext& c) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : c.world.files) {
    if (IsMail(path) && !bytes.empty()) paths.push_back(path);
  }
  return paths;
}

void ConsumeLetterInFront(EditContext& c) {
  std::vector<std::string> candidates;
  for (const std::string& path : NightMail(c)) {
    // Only files that existed before the night can have old letters in front of the night's.
    if (c.world.files.count(path) != 0) candidates.push_back(path);
  }
  c.edited.what = "the first letter consumed from ";
  if (candidates.empty()) {
    candidates = OldMail(c);
    c.edited.what = "the night wrote no mail behind old letters; the first letter consumed from ";
  }
  if (candidates.empty()) {
    c.edited.what = "no letter to consume";
    return;
  }
  const std::string path = candidates[c.random.Below(candidates.size())];
  const std::string& old = c.world.files.at(path);
  // The first letter is taken to end at the first line break, as those made by Letter do. The
  // length comes from the old file and is cut from both trees, which works because the night's
  // mail stands behind the old.
  const std::size_t letter = old.find("\r\n") + 2;
  c.edited.afterGame[path].erase(0, letter);
  c.edited.expected[path].erase(0, letter);
  c.edited.what += path;
}

void ReadMail(EditContext& c) {
  std::vector<std::string> candidates = NightMail(c);
  c.edited.what = "read (emptied) ";
  if (candidates.empty()) {
    candidates = OldMail(c);
    c.edited.what = "the night wrote no mail; read (emptied) ";
  }
  if (candidates.empty()) {
    c.edited.what = "no mail to read";
    return;
  }
  const std::string path = candidates[c.random.Below(candidates.size())];
  // The night made this file, so an undo may remove it or leave it empty. Noting the path lets the
  // verdict accept both.
  if (c.world.files.count(path) == 0) c.edited.emptyOrMissing.insert(path);
  c.edited.afterGame[path] = "";
  c.edited.expected[path] = "";
  c.edited.what += path + (c.world.files.count(path) == 0 ? ", which the night made" : "");
}

void DeleteFinedRecord(EditContext& c) {
  // twinAt is set for this edit alone, so this function must not run on a world made for another.
  const std::size_t at = *c.world.twinAt;
  std::vector<PlayerRecord> before = WholeRecords(c.edited.expected[kPlayers]);
  std::vector<PlayerRecord> after = WholeRecords(c.edited.afterGame[kPlayers]);
  // Both comparisons must come before the erase, after which index `at` means the twin.
  const bool fined = after[at].gold() != before[at].gold();
  const bool twinFined = after[at + 1].gold() != before[at + 1].gold();
  before.erase(before.begin() + static_cast<std::ptrdiff_t>(at));
  after.erase(after.begin() + static_cast<std::ptrdiff_t>(at));
  WriteRecords(c.edited.expected, before);
  WriteRecords(c.edited.afterGame, after);
  // Listed needs this place to translate entry numbers between the night's count and today's.
  c.edited.deletedEntry = at;
  c.edited.what = "entry " + std::to_string(at + 1) + " (" + (fined ? "fined" : "not fined") +
                  ") deleted; entry " + std::to_string(at + 2) + " of the same name (" +
                  (twinFined ? "fined" : "not fined") + ") slid into its place";
}

void AppendNews(EditContext& c) {
  const std::string entry = GameNewsEntry("Vale");
  std::string& expected = c.edited.expected[kNews];
  // The mark the night cut stays out: the game's entry follows it.
  const bool cut = c.night.at(kNews) != expected && !expected.empty() && expected.back() == '\x1a';
  // If the night left the news alone, the mark stays in both trees and the entry goes behind it.
  if (cut) expected.pop_back();
  expected += entry;
  c.edited.afterGame[kNews] += entry;
  c.edited.what = std::string("an entry appended to the news") +
                  (cut ? " (the night had cut its end-of-file mark)" : "");
}

void ChangeDay(EditContext& c) {
  const std::string fresh = c.random.OneIn(2) ? "" : GameNewsEntry("Wren");
  // The rename is recorded as well as the contents, so that MakeEdit moves the file itself rather
  // than writing a copy.
  c.edited.renames.emplace_back(kNews, kOldNews);
  c.edited.afterGame[kOldNews] = c.night.at(kNews);
  c.edited.afterGame[kNews] = fresh;
  // The old news should hold what lognow.txt held before the night: the undo has to take the
  // night's lines out of the file under its new name. The earlier logold.txt is gone in both
  // trees.
  c.edited.expected[kOldNews] = c.world.files.at(kNews);
  c.edited.expected[kNews] = fresh;
  c.edited.what = std::string("the day changed: lognow.txt became logold.txt, and a new ") +
                  (fresh.empty() ? "empty lognow.txt" : "lognow.txt with one entry");
}

void AppendPlayer(EditContext& c) {
  const PlayerRecord newcomer =
      RecordBuilder("Newcomer").AltName("Newcomer of the Vale").Level(1).HitPoints(20).Gold(
          static_cast<std::int32_t>(100 + c.random.Below(900)));
  // The raw bytes are appended, so all that stood in the file before stays as it was.
  c.edited.expected[kPlayers] += RecordBytes(newcomer);
  c.edited.afterGame[kPlayers] += RecordBytes(newcomer);
  // The number comes from afterGame, where a record added by the night can push the newcomer one
  // place further than in expected.
  c.edited.what = "a new player appended as entry " +
                  std::to_string(WholeRecords(c.edited.afterGame[kPlayers]).size());
}

void ChangeMarriage(EditContext& c) {
  const std::size_t players = WholeRecords(c.night.at(kPlayers)).size();
  std::string text = c.night.at(kMarriage);
  // Draws until the text differs from both the night's and the one before it, so the game's change
  // can be told from either. The loop can end because even two players give three choices, 0, 1
  // and -1, against at most two that are ruled out.
  while (text == c.night.at(kMarriage) || text == c.world.files.at(kMarriage)) {
    const std::uint32_t pick = c.random.Below(players + 1);
    text = (pick == players ? std::string("-1") : std::to_string(pick)) + "\r\n";
  }
  c.edited.afterGame[kMarriage] = text;
  // The game's value replaces the whole file, so both trees get the same text and nothing of the
  // night's remains in it.
  c.edited.expected[kMarriage] = text;
  c.edited.what = "marrage.dat set to " + text.substr(0, text.size() - 2) +
                  (c.night.at(kMarriage) != c.world.files.at(kMarriage) ? " (the night had changed it)"
                                                                        : "");
}

EditFunction EditOf(GameEdit edit) {
  switch (edit) {
    // A lambda without captures converts to the plain function pointer that EditFunction is.
    case GameEdit::kNothing: return [](EditContext& c) { c.edited.what = "nothing"; };
    case GameEdit::kGoldChanged: return ChangeGold;
    case GameEdit::kLetterConsumedInFront: return ConsumeLetterInFront;
    case GameEdit::kMailRead: return ReadMail;
    case GameEdit::kFinedRecordDeleted: return DeleteFinedRecord;
    case GameEdit::kNewsAppended: return AppendNews;
    case GameEdit::kDayChanged: return ChangeDay;
    case GameEdit::kPlayerAppended: return AppendPlayer;
    case GameEdit::kMarriageChanged: return ChangeMarriage;
  }
  return nullptr;
}

}  // namespace

EditedWorld MakeGameEdit(const RoundTripWorld& world, const FileTree& night) {
  EditedWorld edited;
  edited.afterGame = night;
  edited.expected = world.files;
  // The context refers to `edited`, so both trees must be filled before the edit runs and the
  // changes land in the value returned.
  EditContext context{world, night, edited, EditRandom(world)};
  EditOf(world.edit)(context);
  return edited;
}

}  // namespace brackwen::test_support
