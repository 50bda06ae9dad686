// The round trip over random worlds: a night, an edit of the game's, then
// --undo gives back the world before the night plus exactly the game's
// edit, or ends with 80 listing every file and entry it left otherwise.
//
// Environment (read when the test program starts, so also by CTest's
// listing of the tests at build time):
//   BRACKWEN_ROUND_TRIP_KINDS   "all", or edit kinds parted by commas; by
//                               default those in kKindsInTheSuite
//   BRACKWEN_ROUND_TRIP_WORLDS  worlds per kind in memory (default 1000)
//   BRACKWEN_ROUND_TRIP_BINARY_WORLDS  worlds per kind on the binary (default 25)
//   BRACKWEN_ROUND_TRIP_FIRST_SEED     the first seed (default 1)
//   BRACKWEN_ROUND_TRIP_SEED    one seed alone, in memory and on the binary
//   BRACKWEN_ROUND_TRIP_VERBOSE a line for every world: the edit, both exits;
//                               "out": the undo's output too
// tools/round-trip.sh sets them and runs the rows in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/record_builder.h"
#include "support/round_trip.h"

namespace brackwen {
namespace {

using test_support::GameEdit;
using test_support::RoundTripEnd;

// The edit kinds every run of the suite takes: every kind there is. One
// the undo does not give back yet waits behind BRACKWEN_ROUND_TRIP_KINDS.
constexpr std::string_view kKindsInTheSuite[] = {
    "Nothing",        "GoldChanged",     "MailRead",
    "NewsAppended",   "PlayerAppended",  "MarriageChanged",
    "LetterConsumedInFront", "FinedRecordDeleted", "DayChanged"};

constexpr std::uint32_t kWorldsPerRow = 125;
// The binary's worlds are others than memory's.
constexpr std::uint32_t kBinarySeedOffset = 1000000;

struct RoundTripRow {
  std::string kind;
  std::optional<GameEdit> edit;  // none: the kind's name is unknown
  bool onBinary = false;
  std::uint32_t firstSeed = 1;
  std::uint32_t worlds = 0;
};

std::optional<std::uint32_t> Number(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

std::vector<std::string> KindsToRun() {
  const char* chosen = std::getenv("BRACKWEN_ROUND_TRIP_KINDS");
  std::vector<std::string> kinds;
  if (chosen == nullptr || *chosen == '\0') {
    for (const std::string_view kind : kKindsInTheSuite) kinds.emplace_back(kind);
  } else if (std::string_view(chosen) == "all") {
    for (const auto& kind : test_support::GameEditKinds()) kinds.emplace_back(kind.name);
  } else {
    std::stringstream list(chosen);
    for (std::string kind; std::getline(list, kind, ',');) {
      if (!kind.empty()) kinds.push_back(kind);
    }
  }
  return kinds;
}

// Per kind: rows of kWorldsPerRow worlds in memory, and one row on the
// binary; or one world of each for a seed run alone.
std::vector<RoundTripRow> Rows() {
  const std::optional<std::uint32_t> alone = Number("BRACKWEN_ROUND_TRIP_SEED");
  const std::uint32_t first = Number("BRACKWEN_ROUND_TRIP_FIRST_SEED").value_or(1);
  const std::uint32_t inMemory = Number("BRACKWEN_ROUND_TRIP_WORLDS").value_or(1000);
  const std::uint32_t onBinary = Number("BRACKWEN_ROUND_TRIP_BINARY_WORLDS").value_or(25);
  std::vector<RoundTripRow> rows;
  for (const std::string& kind : KindsToRun()) {
    const std::optional<GameEdit> edit = test_support::GameEditNamed(kind);
    if (alone) {
      rows.push_back({kind, edit, false, *alone, 1});
      rows.push_back({kind, edit, true, *alone, 1});
      continue;
    }
    for (std::uint32_t done = 0; done < inMemory; done += kWorldsPerRow) {
      rows.push_back({kind, edit, false, first + done, std::min(kWorldsPerRow, inMemory - done)});
    }
    if (onBinary > 0) rows.push_back({kind, edit, true, first + kBinarySeedOffset, onBinary});
  }
  return rows;
}

std::string RowName(const RoundTripRow& row) {
  std::string name = row.kind;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name + (row.onBinary ? "_OnTheBinary_" : "_InMemory_") + std::to_string(row.firstSeed) +
         "_to_" + std::to_string(row.firstSeed + row.worlds - 1);
}

std::string Story(const RoundTripRow& row, std::uint32_t seed, const RoundTripEnd& end) {
  std::string said = end.undoOut.size() > 4000 ? end.undoOut.substr(0, 4000) + "...\n" : end.undoOut;
  return "seed " + std::to_string(seed) + (row.onBinary ? " on the binary" : " in memory") +
         ": the game's edit: " + end.what + "; night exit " + std::to_string(end.nightExit) +
         ", undo exit " + std::to_string(end.undoExit) + "\n" + end.verdict.why +
         "the undo said:\n" + said;
}

class RoundTripTest : public testing::TestWithParam<RoundTripRow> {};

TEST_P(RoundTripTest, GivesBackTheWorldButForTheGamesEdit) {
  const RoundTripRow& row = GetParam();
  ASSERT_TRUE(row.edit) << "BRACKWEN_ROUND_TRIP_KINDS names no edit kind \"" << row.kind << "\"";
  const bool verbose = std::getenv("BRACKWEN_ROUND_TRIP_VERBOSE") != nullptr;
  std::vector<std::uint32_t> failed, unedited;
  std::string firstStory;
  for (std::uint32_t seed = row.firstSeed; seed < row.firstSeed + row.worlds; ++seed) {
    const RoundTripEnd end = row.onBinary
                                 ? test_support::RoundTripOnBinary(seed, *row.edit, BRACKWEN_BINARY)
                                 : test_support::RoundTripInMemory(seed, *row.edit);
    if (verbose) {
      std::cout << "seed " << seed << ": " << end.what << "; night " << end.nightExit
                << ", undo " << end.undoExit << (end.verdict.pass ? "" : ", FAILED") << "\n"
                << (std::string_view(std::getenv("BRACKWEN_ROUND_TRIP_VERBOSE")) == "out" ? end.undoOut : "");
    }
    if (!end.edited) unedited.push_back(seed);
    if (end.verdict.pass) continue;
    if (failed.empty()) firstStory = Story(row, seed, end);
    failed.push_back(seed);
  }
  std::cout << "round trip " << row.kind << (row.onBinary ? " on the binary" : " in memory")
            << ": " << row.worlds - failed.size() << " of " << row.worlds << " worlds came back"
            << (failed.empty() ? "" : ", first failing seed " + std::to_string(failed[0])) << "\n";
  std::string seeds;
  for (std::size_t i = 0; i < failed.size() && i < 20; ++i) seeds += " " + std::to_string(failed[i]);
  EXPECT_TRUE(failed.empty())
      << failed.size() << " of " << row.worlds << " worlds failed, seeds" << seeds
      << (failed.size() > 20 ? " ..." : "") << "\nThe first, " << firstStory
      << "Rerun it alone: tools/round-trip.sh --kinds " << row.kind << " --seed "
      << (failed.empty() ? 0 : failed[0]) << "\n  (or BRACKWEN_ROUND_TRIP_KINDS=" << row.kind
      << " BRACKWEN_ROUND_TRIP_SEED=" << (failed.empty() ? 0 : failed[0])
      << " build/tests/app_tests --gtest_filter='RoundTrip/*')";
  // A world the edit left alone proves nothing about the edit.
  if (*row.edit != GameEdit::kNothing) {
    EXPECT_TRUE(unedited.empty()) << unedited.size() << " worlds not edited, the first seed "
                                  << unedited[0];
  }
}

// The verdict itself, on small hand-made worlds: a difference passes only
// with exit 80 and its file (and entry) in the undo's list.
struct VerdictCase {
  const char* name;
  test_support::FileTree result;  // expected: kExpected
  int exitCode;
  std::string out;
  bool pass;
};

const test_support::FileTree kExpected = {
    {"game/mail1.dat", "old\r\n"},
    {"game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Al", 1, 10),
                                                  test_support::MakePlayer("Bo", 1, 20)})}};

test_support::FileTree With(const std::string& path, const std::string& bytes) {
  test_support::FileTree tree = kExpected;
  tree[path] = bytes;
  return tree;
}

const std::string kBoRich = test_support::PlayerFile(
    {test_support::MakePlayer("Al", 1, 10), test_support::MakePlayer("Bo", 1, 99)});
constexpr const char* kLeft = "Left as it is (it cannot be taken back safely):\n";

std::vector<VerdictCase> VerdictCases() {
  const auto mail = With("game/mail1.dat", "old\r\nnight's\r\n");
  const std::string listedMail = std::string(kLeft) + "  game/mail1.dat: lines are left\n";
  return {
      {"TheExpectedWorld", kExpected, 0, "", true},
      {"AnotherExitCode", kExpected, 5, "", false},
      {"ADifferenceWithExit0", mail, 0, "", false},
      {"ADifferenceListed", mail, 80, listedMail, true},
      {"ADifferenceNamedOutsideTheList", mail, 80, "  game/mail1.dat: taken out\n", false},
      {"ADifferenceListedUnderALongerName", mail, 80,
       (std::string(kLeft) + "  game/mail10.dat: lines are left\n"), false},
      {"AFileTheUndoShouldHaveRemoved", With("game/mail2.dat", "x"), 80, listedMail, false},
      {"AnEntryListedByItsPlace", With("game/player.dat", kBoRich), 80,
       (std::string(kLeft) + "  game/player.dat: entry 2 \"Bo\" is gone\n"), true},
      {"AnEntryListedUnderAnother", With("game/player.dat", kBoRich), 80,
       (std::string(kLeft) + "  game/player.dat: entry 1 \"Al\" is gone\n"), false},
      {"AnEntryChangedIntoAThirdState",
       With("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Al", 1, 10),
                                                         test_support::MakePlayer("Bo", 1, 7)})),
       80, (std::string(kLeft) + "  game/player.dat: entry 2 \"Bo\" is gone\n"), false},
  };
}

TEST(RoundTripVerdictTest, PassesOnlyTheExpectedWorldOrWhatTheUndoListedAndLeft) {
  for (const VerdictCase& c : VerdictCases()) {
    SCOPED_TRACE(c.name);
    test_support::EditedWorld edited;
    edited.expected = kExpected;
    // What the game left: Bo rich; the undo that leaves him so leaves it.
    edited.afterGame = With("game/player.dat", kBoRich);
    const test_support::Verdict verdict = test_support::JudgeUndo(edited, c.result, c.exitCode, c.out);
    EXPECT_EQ(verdict.pass, c.pass) << verdict.why;
  }
}

TEST(RoundTripVerdictTest, AMailFileTheNightMadeAndTheGameEmptiedMayGo) {
  test_support::EditedWorld edited;
  edited.expected = With("game/mail3.dat", "");
  edited.emptyOrMissing = {"game/mail3.dat"};
  EXPECT_TRUE(test_support::JudgeUndo(edited, kExpected, 0, "").pass);
  EXPECT_TRUE(test_support::JudgeUndo(edited, edited.expected, 0, "").pass);
  EXPECT_FALSE(test_support::JudgeUndo(edited, With("game/mail3.dat", "x"), 0, "").pass);
}

// A seed names its world: the same one each time, another for another seed.
TEST(RoundTripWorldTest, ASeedAlwaysGivesTheSameWorld) {
  for (const auto& kind : test_support::GameEditKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(test_support::MakeRoundTripWorld(7, kind.edit).files,
              test_support::MakeRoundTripWorld(7, kind.edit).files);
    EXPECT_NE(test_support::MakeRoundTripWorld(7, kind.edit).files,
              test_support::MakeRoundTripWorld(8, kind.edit).files);
    const RoundTripEnd first = test_support::RoundTripInMemory(7, kind.edit);
    const RoundTripEnd again = test_support::RoundTripInMemory(7, kind.edit);
    EXPECT_EQ(first.undoOut, again.undoOut);
    EXPECT_EQ(first.what, again.what);
  }
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, RoundTripTest, testing::ValuesIn(Rows()),
                         [](const auto& info) { return RowName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RoundTripTest);

}  // namespace
}  // namespace brackwen
