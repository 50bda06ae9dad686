// Bad input that no fault injection makes, run on the built program in a
// scratch directory: each gives its message or report and exit code, and
// no file is lost.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "app/night/night_journal.h"
#include "app/guard/night_lock.h"
#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::RecordBuilder;
using test_support::ScratchWorld;
using Tree = ScratchWorld::Tree;

constexpr std::size_t kRecord = record_layout::kRecordSize;
const std::string kNoPlayerFile = "PLAYER.DAT does not exist!";
// The news entry a quiet visit adds, used to check the exact end of lognow.txt.
const std::string kVisitEntry = test_support::NewsEntry("`0  The Police `2visited the town today.");

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Bytes from a fixed Mersenne Twister, the same on every machine.
std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes;
  while (bytes.size() < n) bytes.push_back(static_cast<char>(generator() & 0xFF));
  return bytes;
}

// A record whose length bytes run past their fields' sizes, its unnamed
// bytes all 0xEE.
PlayerRecord WildRecord() {
  return RecordBuilder("Wild")
      .FillUnnamed(0xEE)
      .Byte(record_layout::kName, 255)
      .Byte(record_layout::kAltName, 200)
      .Byte(record_layout::kWeaponName, 99)
      .Byte(record_layout::kArmorName, 21)
      .Build();
}

// Everything but gameDir stays as in the plain world, so the outcome can be put down to the
// directory alone.
Settings WithGameDir(const std::string& gameDir) {
  Settings settings = test_support::QuietVisitSettings();
  settings.gameDir = gameDir;
  return settings;
}

// One row of the table: what to spoil, and how the program must end. The rows are filled in by
// position, so the order of the fields matters, and a row may leave off the final check.
struct BadInput {
  const char* name;
  // Changes the plain world: brackwen.cfg for a quiet visit, game/player.dat
  // with Ann and Bob, an empty game/lognow.txt.
  std::function<void(const ScratchWorld&)> setUp;
  int exitCode;
  std::string lastLine;   // stdout's last line
  std::string errHolds;   // a text stderr must hold; "" when it says nothing
  // Covers both files changed and files added. The lock file and the journal need no entry, since
  // the test lets them appear in any case.
  std::set<std::string> mayChange;  // files the run may write or add
  std::function<void(const ScratchWorld&)> check = nullptr;
};

// For nights that stop early or find no player file: the day stamp may be written, but none of the
// game's files.
const std::set<std::string> kStampOnly = {"coptime.dat"};
// For a visit that runs to its end without mail. A case that expects mail lists its own files.
const std::set<std::string> kVisitNight = {"coptime.dat", "marry.dat", "game/lognow.txt",
                                           "game/player.dat"};

std::vector<BadInput> BadInputs() {
  std::vector<BadInput> cases;
  // --- the player file ---
  cases.push_back({"EmptyPlayerFile",
                   [](const ScratchWorld& w) { w.Put("game/player.dat", ""); },
                   100, "Runtime error 100 at 0003:0003.", "player.dat", kStampOnly});
  // One byte short of a record of 236 bytes, so not even one whole record can be read.
  cases.push_back({"PlayerFileOf235Bytes",
                   [](const ScratchWorld& w) {
                     w.Put("game/player.dat",
                           test_support::RecordBytes(test_support::MakePlayer("Ann")).substr(0, 235));
                   },
                   100, "Runtime error 100 at 0003:0003.", "235 of 236", kStampOnly});
  // One whole record and one byte more: the message names the 1 byte left over, not the total of
  // 237.
  cases.push_back({"PlayerFileOf237Bytes",
                   [](const ScratchWorld& w) {
                     w.Put("game/player.dat",
                           test_support::RecordBytes(test_support::MakePlayer("Ann")) + "\x01");
                   },
                   100, "Runtime error 100 at 0003:0003.", "1 of 236", kStampOnly});
  cases.push_back({"PlayerFileOf151Records",
                   [](const ScratchWorld& w) {
                     w.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedPlayers(151)));
                   },
                   1, "PLAYER.DAT holds too many players!", "than the 150 a night takes", kStampOnly});
  // A file of 150 is refused too when no holding record is among them, because the night would add
  // one and so reach 151. The next case has the same size and passes.
  cases.push_back({"PlayerFileOf150RecordsWithoutAHoldingRecord",
                   [](const ScratchWorld& w) {
                     w.Put("game/player.dat", test_support::PlayerFile(test_support::NumberedPlayers(150)));
                   },
                   1, "PLAYER.DAT holds too many players!", "than the 150 a night takes", kStampOnly});
  cases.push_back(
      {"PlayerFileOf150RecordsWithAHoldingRecord",
       [](const ScratchWorld& w) {
         // 149 players and "Rehab", the holding record, make exactly 150, so the night has nothing
         // to append and the size stays the same.
         std::vector<PlayerRecord> players = test_support::NumberedPlayers(149);
         players.push_back(test_support::MakePlayer("Rehab", 12));
         w.Put("game/player.dat", test_support::PlayerFile(players));
       },
       0, "Working on: Rehab", "", kVisitNight,
       [](const ScratchWorld& w) {
         EXPECT_EQ(w.Get("game/player.dat").size(), 150 * kRecord);  // nothing appended
       }});
  cases.push_back(
      {"DamagedLengthBytes",
       [](const ScratchWorld& w) {
         // Damaged length bytes, and a name that would send an escape
         // sequence to the terminal.
         PlayerRecord escape = RecordBuilder("\x1b[2J\x1b]0;x\x07").Build();
         w.Put("game/player.dat", test_support::PlayerFile({WildRecord(), escape}));
       },
       0, "Working on: ?[2J?]0;x?", "", kVisitNight,
       [](const ScratchWorld& w) {
         const std::string players = w.Get("game/player.dat");
         // Two records went in; the third is the holding record the night appends when the file
         // has none.
         ASSERT_EQ(players.size(), 3 * kRecord);
         // The damaged records travel through byte for byte.
         EXPECT_EQ(players.substr(0, kRecord), test_support::RecordBytes(WildRecord()));
       }});
  // --- the game's files taken by directories ---
  cases.push_back({"NewsFileIsADirectory",
                   [](const ScratchWorld& w) {
                     // The plain world has already made this name a file, so it must go before a
                     // directory can take its place.
                     w.Remove("game/lognow.txt");
                     w.MakeDirectory("game/lognow.txt");
                   },
                   5, "Runtime error 005 at 0001:0100.", "lognow.txt", kStampOnly});
  cases.push_back({"MailFileNameTakenByADirectory",
                   [](const ScratchWorld& w) {
                     // These settings make mail due to the players. The number in a mail file's
                     // name is the player's place counted from 0, so the directory blocks the mail
                     // of Bob, the second player.
                     Settings settings = test_support::QuietVisitSettings();
                     settings.shopRaidOdds = 1;
                     settings.compensationRate = 1;
                     w.Put("brackwen.cfg", test_support::SettingsFile(settings));
                     w.MakeDirectory("game/mail1.dat");
                   },
                   5, "Runtime error 005 at 0005:0021.", "mail1.dat", kStampOnly,
                   [](const ScratchWorld& w) {
                     // Found while the night was worked out: Ann's mail and
                     // the news lines were never written.
                     EXPECT_EQ(w.Get("game/mail0.dat"), "<missing>");
                     // The file was there and empty from the start, so "" means untouched, while
                     // "<missing>" above means never made.
                     EXPECT_EQ(w.Get("game/lognow.txt"), "");
                   }});
  // --- the settings file ---
  cases.push_back({"SettingsFileOfRandomBytes",
                   [](const ScratchWorld& w) { w.Put("brackwen.cfg", RandomBytes(4096, 2024)); },
                   106, "Runtime error 106 at 0001:0022.", "is not a number", kStampOnly});
  // An overlong directory is no error in itself: the run ends like any other that finds no player
  // file, with code 0 and a hint about the missing "/".
  cases.push_back({"GameDirOf100000Characters",
                   [](const ScratchWorld& w) {
                     w.Put("brackwen.cfg", test_support::SettingsFile(WithGameDir(Repeat('g', 100000))));
                   },
                   0, kNoPlayerFile, "does not end with \"/\"", kStampOnly});
  // Digits alone are a number however many there are, so the reason must be the range and not "is
  // not a number".
  cases.push_back({"NumberOf100000Digits",
                   [](const ScratchWorld& w) {
                     w.Put("brackwen.cfg", Repeat('9', 100000) + "\r\n");
                   },
                   106, "Runtime error 106 at 0001:0022.", "is out of range", kStampOnly});
  cases.push_back({"CommentOf100000CharactersBehindANumber",
                   [](const ScratchWorld& w) {
                     std::string settings = test_support::SettingsFile(test_support::QuietVisitSettings());
                     // The first CR LF ends the line of the first number, so the long text lands
                     // behind that number and a blank. The night then runs as if the text were not
                     // there.
                     settings.insert(settings.find("\r\n"), " " + Repeat('c', 100000));
                     w.Put("brackwen.cfg", settings);
                   },
                   0, "Working on: Bob", "", kVisitNight});
  // --- lines of 100,000 characters in the other text files ---
  cases.push_back({"StampLineOf100000Characters",
                   [](const ScratchWorld& w) { w.Put("coptime.dat", Repeat('7', 100000) + "\r\n"); },
                   0, "Working on: Bob", "", kVisitNight});
  cases.push_back({"NewsFileEndingInALineOf100000Characters",
                   [](const ScratchWorld& w) { w.Put("game/lognow.txt", Repeat('n', 100000)); },
                   0, "Working on: Bob", "", kVisitNight,
                   [](const ScratchWorld& w) {
                     // The old bytes must all survive, with the new entry straight behind them.
                     EXPECT_EQ(w.Get("game/lognow.txt"), Repeat('n', 100000) + kVisitEntry);
                   }});
  // A number file holds a number and a line end: one of a few KB more is
  // refused before the news, whatever it holds, and never read.
  cases.push_back({"JailTermAfter100000Blanks",
                   [](const ScratchWorld& w) { w.Put("marry.dat", Repeat(' ', 100000) + "3\r\n"); },
                   106, "Runtime error 106 at 0005:0042.",
                   "marry.dat is 100003 bytes long; a number file holds one number", kStampOnly});
  // "-1" and its line end take 4 bytes, hence 100004.
  cases.push_back({"MarriageFileOf100000Bytes",
                   [](const ScratchWorld& w) { w.Put("game/marrage.dat", "-1\r\n" + Repeat('x', 100000)); },
                   106, "Runtime error 106 at 0005:0082.",
                   "game/marrage.dat is 100004 bytes long", kStampOnly});
  // Bruno and Cy are alike but for where their assault stands in the log. Bruno's starts after 300
  // other characters, past the part that is searched, so he goes free; Cy's starts its line and is
  // found.
  cases.push_back(
      {"ScanLogWithLinesOf100000Characters",
       [](const ScratchWorld& w) {
         Settings settings = test_support::QuietVisitSettings();
         settings.minorLevelGap = 2;
         settings.assaultFineRate = 1;
         w.Put("brackwen.cfg", test_support::SettingsFile(settings));
         w.Put("game/player.dat",
               test_support::PlayerFile({test_support::MakePlayer("Bruno", 9, 1000),
                                    test_support::MakePlayer("Tim", 1, 1000),
                                    test_support::MakePlayer("Cy", 9, 1000)}));
         // Only the first 255 characters of a line are searched.
         w.Put("game/logold.txt", Repeat('x', 300) + "Bruno hit Tim" + Repeat('x', 100000) +
                                      "\r\nCy hit Tim" + Repeat('y', 100000) + "\r\n");
       },
       0, "Working on: Cy", "", {"coptime.dat", "marry.dat", "game/lognow.txt",
                                 "game/player.dat", "game/mail2.dat"},
       [](const ScratchWorld& w) {
         // mail2.dat belongs to the third player, Cy.
         EXPECT_NE(w.Get("game/mail2.dat").find("GUILTY"), std::string::npos);
         const std::string players = w.Get("game/player.dat");
         // Three players and the appended holding record.
         ASSERT_EQ(players.size(), 4 * kRecord);
         EXPECT_EQ(players.substr(0, kRecord),
                   test_support::RecordBytes(test_support::MakePlayer("Bruno", 9, 1000)));
         // Cy pays 729 of his 1000 and keeps 271, and nothing else in his record may change;
         // Bruno's record above must be the same as before.
         EXPECT_EQ(players.substr(2 * kRecord, kRecord),
                   test_support::RecordBytes(test_support::MakePlayer("Cy", 9, 1000 - 729)));
       }});
  // --- gameDir ---
  cases.push_back({"GameDirThatIsMissing",
                   [](const ScratchWorld& w) {
                     w.Put("brackwen.cfg", test_support::SettingsFile(WithGameDir("nowhere/")));
                   },
                   0, kNoPlayerFile, "nowhere does not exist", kStampOnly});
  // Without the separator the program looks for "gameplayer.dat", finds nothing and ends as if
  // there were no player file. The hint must quote the setting and its line.
  cases.push_back({"GameDirWithoutItsSeparator",
                   [](const ScratchWorld& w) {
                     w.Put("brackwen.cfg", test_support::SettingsFile(WithGameDir("game")));
                   },
                   0, kNoPlayerFile, "gameDir \"game\" on line 2 of brackwen.cfg does not end with \"/\"",
                   kStampOnly});
  cases.push_back({"GameDirWithABlankAtItsEnd",
                   [](const ScratchWorld& w) {
                     w.Put("brackwen.cfg", test_support::SettingsFile(WithGameDir("game/ ")));
                   },
                   0, kNoPlayerFile, "ends with a blank", kStampOnly});
  return cases;
}

std::string LastLine(const std::string& out) {
  // Output without a final newline comes back marked, so the comparison in the test fails and
  // shows the text.
  if (out.empty() || out.back() != '\n') return "<no line end: " + out + ">";
  const std::size_t start = out.rfind('\n', out.size() - 2);
  // For "a\nb\n" start is 1, and the length 4 - 1 - 2 = 1 gives "b". With a single line start is
  // npos, and the unsigned subtraction wraps round to size - 1: "ab\n" gives 3 + 1 - 2 = 2, so
  // "ab".
  return out.substr(start == std::string::npos ? 0 : start + 1, out.size() - start - 2);
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

// Builds the plain world, lets the case spoil it, runs the program once and compares the files
// before and after. Output and exit code are checked first, then the files in both directions, and
// the case's own check comes last.
TEST_P(BadInputTest, GivesItsMessageAndLosesNoFile) {
  const BadInput& input = GetParam();
  ScratchWorld world("brackwen-bad");
  world.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  world.Put("game/player.dat",
            test_support::PlayerFile({test_support::MakePlayer("Ann", 3), test_support::MakePlayer("Bob", 2)}));
  world.Put("game/lognow.txt", "");
  input.setUp(world);
  // Taken after setUp, so a file the case itself removed does not count as lost.
  const Tree before = world.Files();

  const test_support::ProcessEnd end = world.Run(BRACKWEN_BINARY, {"--seed=0"});
  EXPECT_EQ(end.exitCode, input.exitCode) << end.out << end.err.substr(0, 500);
  EXPECT_EQ(LastLine(end.out), input.lastLine);
  EXPECT_EQ(end.out.find('\x1b'), std::string::npos) << "an escape sequence reached stdout";
  if (input.errHolds.empty()) {
    EXPECT_EQ(end.err, "");
  } else {
    EXPECT_NE(end.err.find(input.errHolds), std::string::npos) << end.err.substr(0, 500);
  }
  // A damaged file's bytes reach the log escaped, never raw.
  for (const char c : end.err) {
    // Where char is signed, bytes from 128 up would be negative and fail the test against 32; as
    // unsigned they pass.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 32 && byte != 127)) << "raw byte " << int(byte);
    // One raw byte is enough to report; a long message would otherwise give a failure for each.
    if (HasFailure()) break;
  }

  const Tree after = world.Files();
  for (const auto& [name, contents] : before) {
    const auto now = after.find(name);
    // Must be an ASSERT, because now is dereferenced just below.
    ASSERT_NE(now, after.end()) << "lost: " << name;
    if (input.mayChange.count(name) == 0) {
      // The comparison stands inside EXPECT_TRUE so that a failure prints the file's name and not
      // its contents, which can be over 100,000 bytes.
      EXPECT_TRUE(now->second == contents) << "changed: " << name;
    }
  }
  // The loop above sees only files that were there before; this one catches those the run added.
  for (const auto& [name, contents] : after) {
    // Every night that gets past the lock leaves the lock file, and one
    // past the daily guard its journal.
    if (before.count(name) == 0 && name != kLockFileName && name != kJournalFileName) {
      EXPECT_EQ(input.mayChange.count(name), 1u) << "appeared: " << name;
    }
  }
  if (input.check) input.check(world);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, testing::ValuesIn(BadInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackwen
