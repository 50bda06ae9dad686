// --undo on news and mail the game moved, rotated or wrote behind: the
// night's bytes are taken out wherever they stand, bytes it cannot put
// back are listed, and a killed night's temporaries never outlive an undo.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/common/exit_codes.h"
#include "app/door/program.h"
#include "journal/journal_file.h"
#include "journal/line_format.h"
#include "journal/records.h"
#include "roster/player_record.h"
#include "support/busy_night.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::NightWorld;
using Tree = std::map<std::string, std::string>;

// A raid mails every player; Bob has an older letter in front of his.
Settings RaidSettings(const std::string& gameDir = "game/") {
  Settings settings = test_support::BusyNight().Raid(2).Fines(100, 5000).settings();
  settings.gameDir = gameDir;
  return settings;
}

Tree GameFiles(const NightWorld& world) {
  Tree tree = test_support::Snapshot(world.files);
  for (const char* own : {"coptime.dat", "brackwen.lock", kJournalFileName}) tree.erase(own);
  return tree;
}

constexpr const char* kOldLetter = "`2  An old letter for Bob\r\n";

struct TextCase {
  const char* name;
  std::string news;  // lognow.txt before the night
  // What the game does between the night and the undo.
  std::function<void(NightWorld&)> change;
  // The same change on the files as they were before the night.
  std::function<void(Tree&)> expect;
  int exitCode = 0;
  const char* says = "";
};

std::vector<TextCase> TextCases() {
  const std::string marked = std::string("old news\r\n\x1a") + "kept behind\r\n";
  return {
      // The game read Bob's older letter: the night's mail moved to the
      // front of mail1.dat, and is taken out there.
      {"MailMovedForwardInItsFile", "old news\r\n",
       [](NightWorld& w) {
         std::string mail = w.File("game/mail1.dat");
         w.files.WriteFile("game/mail1.dat", mail.substr(std::string(kOldLetter).size()));
       },
       [](Tree& t) { t["game/mail1.dat"] = ""; }, 0, "game/mail1.dat: the night's"},
      // Moved, and a new letter behind it: only the night's bytes go.
      {"MailMovedWithALetterBehindIt", "old news\r\n",
       [](NightWorld& w) {
         std::string mail = w.File("game/mail1.dat");
         w.files.WriteFile("game/mail1.dat",
                           mail.substr(std::string(kOldLetter).size()) + "`2  Hi Bob\r\n");
       },
       [](Tree& t) { t["game/mail1.dat"] = "`2  Hi Bob\r\n"; }},
      // A day change: the game moved lognow.txt to logold.txt and began an
      // empty one. The night's lines come out of logold.txt, the mark cut
      // goes back there and never into the new file.
      {"DayChangeGetsNoMarkInTheNewNews", "\x1a",
       [](NightWorld& w) {
         w.files.WriteFile("game/logold.txt", w.File("game/lognow.txt"));
         w.files.WriteFile("game/lognow.txt", "");
       },
       [](Tree& t) {
         t["game/logold.txt"] = "\x1a";
         t["game/lognow.txt"] = "";
       },
       0, "game/logold.txt: the night's"},
      // The new news file with an entry of the game's already; old news
      // with lines behind its mark.
      {"DayChangeWithAnEntryInTheNewNews", marked,
       [](NightWorld& w) {
         w.files.WriteFile("game/logold.txt", w.File("game/lognow.txt"));
         w.files.WriteFile("game/lognow.txt", "`2  Eve\r\n");
       },
       [](Tree& t) {
         t["game/logold.txt"] = t["game/lognow.txt"];
         t["game/lognow.txt"] = "`2  Eve\r\n";
       },
       0, "game/logold.txt: the night's"},
      // Rotated, then no new news file yet.
      {"DayChangeWithNoNewNewsYet", "old news\r\n",
       [](NightWorld& w) {
         w.files.WriteFile("game/logold.txt", w.File("game/lognow.txt"));
         w.files.Delete("game/lognow.txt");
       },
       [](Tree& t) {
         t["game/logold.txt"] = t["game/lognow.txt"];
         t.erase("game/lognow.txt");
       },
       0, "game/logold.txt: the night's"},
      // The news file gone, and its lines in no old news file: listed once.
      {"NewsGoneAndNoOldNews", "old news\r\n",
       [](NightWorld& w) { w.files.Delete("game/lognow.txt"); },
       [](Tree& t) { t.erase("game/lognow.txt"); }, 80,
       "as it is (it cannot be taken back safely):\n"
       "  game/lognow.txt: gone; the night's lines went with it\n"
       "The undo was partial"},
      // The night's lines neither in the new news file nor in logold.txt
      // (the day changed twice): logold.txt is listed, nothing changes.
      {"DayChangedTwiceListsTheOldNews", "old news\r\n",
       [](NightWorld& w) {
         w.files.WriteFile("game/logold.txt", "`2  Yesterday\r\n");
         w.files.WriteFile("game/lognow.txt", "");
       },
       [](Tree& t) {
         t["game/logold.txt"] = "`2  Yesterday\r\n";
         t["game/lognow.txt"] = "";
       },
       80, "game/logold.txt: the night's lines that game/lognow.txt lost are not in it"},
      // What stood behind the cut mark goes back with it.
      {"BytesBehindTheMarkGoBack", marked, [](NightWorld&) {}, [](Tree&) {}},
      // With a line of the game's behind the night's, they cannot go back
      // in their place: listed, never dropped silently.
      {"BytesBehindTheMarkAreListed", marked,
       [](NightWorld& w) {
         w.files.WriteFile("game/lognow.txt", w.File("game/lognow.txt") + "`2  Eve\r\n");
       },
       [](Tree& t) { t["game/lognow.txt"] = "old news\r\n`2  Eve\r\n"; }, 80,
       "the 14 bytes the night cut from its end"},
  };
}

class UndoTextsTest : public testing::TestWithParam<TextCase> {};

TEST_P(UndoTextsTest, TakesOutTheNightsBytesWhereverTheyStand) {
  const TextCase& c = GetParam();
  NightWorld world(RaidSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews(c.news);
  world.files.WriteFile("game/mail1.dat", kOldLetter);
  Tree expected = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(world.File("game/mail1.dat"), kOldLetter);
  c.change(world);
  const Tree changed = GameFiles(world);
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo", "-n"}), c.exitCode) << world.console.out;
  EXPECT_EQ(GameFiles(world), changed) << "--undo -n changed a file";
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), c.exitCode) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find(c.says), std::string::npos) << world.console.out;
  if (c.expect) {
    c.expect(expected);
    EXPECT_EQ(GameFiles(world), expected) << world.console.out;
  } else {
    EXPECT_EQ(world.File("game/lognow.txt"), "") << world.console.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoTextsTest, testing::ValuesIn(TextCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// gameDir "game" (no final '/'): the night's files are gameplayer.dat,
// gamelognow.txt and gamemailN.dat; a mail file the game consumed is mail
// read, not news lost, and the fines come back.
TEST(UndoTextsTest, AGameDirWithoutItsSlashStillHasMail) {
  NightWorld world(RaidSettings("game"));
  const std::string players = test_support::PlayerFile(test_support::BusyTown(3));
  world.files.WriteFile("gameplayer.dat", players);
  world.files.WriteFile("gamelognow.txt", "old news\r\n");
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(world.File("gameplayer.dat"), players) << "the night fined someone";
  ASSERT_NE(world.File("gamemail1.dat"), "<missing>");
  std::size_t mails = 0;
  for (int k = 0; k < 10; ++k) {
    mails += world.File("gamemail" + std::to_string(k) + ".dat") != "<missing>" ? 1 : 0;
  }
  ASSERT_GT(mails, 1u);
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--history"}), 0);
  EXPECT_NE(world.console.out.find("  mails " + std::to_string(mails) + "  "),
            std::string::npos)
      << world.console.out;
  world.files.Delete("gamemail1.dat");
  world.console.out.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out;
  EXPECT_EQ(world.File("gameplayer.dat"), players) << world.console.out;
  EXPECT_NE(world.console.out.find("gamemail1.dat: already read"), std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.console.out.find("gamemail1.dat: gone"), std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.File("gamelognow.txt"), "old news\r\n");
  EXPECT_EQ(world.File("gamemail0.dat"), "<missing>");
}

// A journal written while the night knew the player file only by its last
// name: with that gameDir it journaled gameplayer.dat whole, bytes before
// and all. The night's journal is made so (its player records dropped,
// the file's bytes before in its replacement's record).
std::string WholeFileJournal(const std::string& journal, const std::string& before) {
  std::string older;
  for (std::size_t at = 0; at < journal.size();) {
    const std::size_t end = journal.find('\n', at) + 1;
    const std::string line = journal.substr(at, end - at);
    at = end;
    const auto words = SplitWords(UnframeLine(line).value_or(""));
    std::optional<JournalRecord> record = words ? DecodeRecord(*words, nullptr) : std::nullopt;
    if (!record) ADD_FAILURE() << "no record: " << line;
    if (!record || std::holds_alternative<GoldRecord>(*record) ||
        std::holds_alternative<HoldingCreatedRecord>(*record) ||
        std::holds_alternative<HoldingRenamedRecord>(*record) ||
        (std::holds_alternative<GameRecord>(*record) && std::get<GameRecord>(*record).players)) {
      continue;
    }
    if (auto* replace = std::get_if<ReplaceRecord>(&*record); replace && replace->from) {
      replace->from.reset();
      replace->before = before;
    }
    older += RecordLine(*record);
  }
  return older;
}

// Such a journal's player file goes back whole, and only while it is byte
// for byte as the night left it; else the game's file stays, listed.
TEST(UndoTextsTest, AnOlderJournalHoldingThePlayerFileWholePutsItBackOnlyAsTheNightLeftIt) {
  for (const bool gameWrote : {false, true}) {
    SCOPED_TRACE(gameWrote ? "the game wrote the player file since" : "the game wrote nothing");
    NightWorld world(RaidSettings("game"));
    const std::string players = test_support::PlayerFile(test_support::BusyTown(3));
    world.files.WriteFile("gameplayer.dat", players);
    world.files.WriteFile("gamelognow.txt", "old news\r\n");
    const Tree before = GameFiles(world);
    ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
    const std::string journal = world.File(kJournalFileName);
    ASSERT_NE(journal.find("\ngold "), std::string::npos) << journal;
    world.files.WriteFile(kJournalFileName, WholeFileJournal(journal, players));
    std::vector<PlayerRecord> records = WholeRecords(world.File("gameplayer.dat"));
    records[0].SetGold(records[0].gold() + 1);
    const std::string game = test_support::PlayerFile(records);
    if (gameWrote) world.files.WriteFile("gameplayer.dat", game);
    world.console.out.clear();
    EXPECT_EQ(world.Run({"--undo"}), gameWrote ? kUndoLeftSomethingExitCode : 0)
        << world.console.out;
    if (gameWrote) {
      EXPECT_EQ(world.File("gameplayer.dat"), game) << world.console.out;
      EXPECT_NE(world.console.out.find("gameplayer.dat: the journal holds it whole"),
                std::string::npos)
          << world.console.out;
    } else {
      EXPECT_EQ(GameFiles(world), before) << world.console.out;
    }
  }
}

// A killed night's temporaries go with every undo, also one that finds no
// night to take back.
TEST(UndoTextsTest, EveryUndoRemovesAKilledNightsTemporaries) {
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "a journal whose night is taken back" : "no journal");
    NightWorld world(RaidSettings());
    world.SetPlayers(test_support::BusyTown(3));
    if (journal) {
      ASSERT_EQ(world.Run({"--seed=3"}), 0) << world.console.err;
      ASSERT_EQ(world.Run({"--undo"}), 0) << world.console.out;
    }
    const Tree before = GameFiles(world);
    for (const char* temp : {"game/player.dat.brackwen-new", "marry.dat.brackwen-new",
                             "game/marrage.dat.brackwen-new"}) {
      world.files.WriteFile(temp, "half");
    }
    world.console.out.clear();
    EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
    EXPECT_NE(world.console.out.find("No night to take back"), std::string::npos)
        << world.console.out;
    EXPECT_EQ(GameFiles(world), before);
  }
}

// A killed undo's temporaries beside the news and mail go with the next.
TEST(UndoTextsTest, AKilledUndosTemporariesGoWithTheNext) {
  NightWorld world(RaidSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.files.WriteFile("game/mail1.dat", kOldLetter);
  const Tree before = GameFiles(world);
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  for (const char* temp : {"game/lognow.txt.brackwen-new", "game/mail1.dat.brackwen-new"}) {
    world.files.WriteFile(temp, "half");
  }
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_EQ(GameFiles(world), before);
}

// The game writes a news line each time the undo flushes, that is between
// every look at the news and the change: the news is left after its
// tries, listed once, and every mail file is still taken back.
class GameWritingNews : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override {
    std::unique_ptr<File> news;
    std::uint64_t at = 0;
    std::size_t written = 0;
    if (Open("game/lognow.txt", OpenMode::kReadWrite, &news).ok()) {
      news->Append("`2  Eve\r\n", &at, &written);
      news->Close();
    }
    return FileSystemWrapper::SyncFileSystems(paths);
  }
};

TEST(UndoTextsTest, NewsTheGameKeepsChangingIsListedOnce) {
  NightWorld world(RaidSettings());
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews(std::string("old news\r\n\x1a") + "kept behind\r\n");
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  world.console.out.clear();
  GameWritingNews files(world.files);
  Platform platform{files, world.console, world.clock, world.process};
  EXPECT_EQ(RunProgram(platform, {"--undo"}), 80) << world.console.out;
  const std::string& out = world.console.out;
  const std::string line = "game/lognow.txt: the game kept changing it";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("bytes the night cut"), std::string::npos) << out;
  for (const char* mail : {"game/mail0.dat", "game/mail1.dat", "game/mail2.dat"}) {
    EXPECT_EQ(world.File(mail), "<missing>") << mail;
  }
}

}  // namespace
}  // namespace brackwen
