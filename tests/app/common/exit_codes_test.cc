/*
 * Pins the numbers a run can end with, from the table to the RunEnd values. The first tests check
 * kExitCodes and the help lines made from it; the later ones check that EndOf and RuntimeErrorEnd
 * give each way of ending its code. A new code has to be added to the list here as well as to the
 * table.
 */
#include "app/common/exit_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/common/run_end.h"

namespace brackwen {
namespace {

// Scripts test these numbers: the table may not lose, gain or move one.
TEST(ExitCodesTest, TheTableHoldsEachCodeOnceInOrder) {
  std::vector<int> codes;
  std::set<std::string_view> names;
  for (const ExitCodeEntry& entry : kExitCodes) {
    codes.push_back(entry.code);
    // insert reports false for a name already in the set, which is how a repeated name is caught.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_FALSE(entry.meaning.empty()) << entry.code;
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 5, 64, 65, 69, 74, 75, 77, 78, 79, 80,
                                     81, 82, 83, 100, 101, 106}));
}

// --help gives one line a code, short enough for a terminal.
TEST(ExitCodesTest, HelpGivesOneLineACode) {
  const std::string lines = ExitCodeLines();
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "    0  the night ran or ended in order; --check: the night would run\n");
  std::size_t count = 0;
  for (std::size_t start = 0; start < lines.size(); ++count) {
    const std::size_t end = lines.find('\n', start);
    // The length leaves out the newline.
    EXPECT_LE(end - start, 79u) << lines.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(count, std::size(kExitCodes));
}

// Several kinds share code 0, so a script cannot tell them apart by the number. The explanation
// must come through EndOf unchanged.
TEST(ExitCodesTest, EachEndTakesItsCode) {
  const std::pair<RunEndKind, int> ends[] = {
      {RunEndKind::kAlreadyRun, 0},        {RunEndKind::kForceRefused, 69},
      {RunEndKind::kNoPlayerFile, 0},      {RunEndKind::kPlayerOnline, 0},
      {RunEndKind::kTooManyPlayers, 1},    {RunEndKind::kNoVisit, 0},
      {RunEndKind::kWrittenBack, 0},       {RunEndKind::kWriteBackConflict, 65},
      {RunEndKind::kBusy, 0},              {RunEndKind::kStuckNight, 75},
      {RunEndKind::kRefusedAsRoot, 77},
  };
  for (const auto& [kind, code] : ends) {
    const RunEnd end = EndOf(kind, "why");
    EXPECT_EQ(end.exitCode, code) << static_cast<int>(kind);
    EXPECT_EQ(end.explanation, "why");
  }
}

TEST(ExitCodesTest, ARuntimeErrorEndsWithItsDosNumber) {
  // The exit code is taken from the error itself, here 101, which is why kRuntimeError has no row
  // in the table above.
  const RunEnd end = RuntimeErrorEnd(RuntimeError(101, Site{segment::kApp, 0x0042}, "disk full"));
  EXPECT_EQ(end.kind, RunEndKind::kRuntimeError);
  EXPECT_EQ(end.exitCode, 101);
  ASSERT_TRUE(end.error.has_value());
  EXPECT_EQ(end.error->detail(), "disk full");
}

}  // namespace
}  // namespace brackwen
