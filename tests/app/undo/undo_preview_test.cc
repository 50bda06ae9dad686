// --undo -n says what --undo will do: where Roswen's pair cannot be put
// back, marrage.dat keeps naming the holding record the night made, and
// the preview says it stays, as the undo then keeps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/busy_night.h"
#include "support/night_world.h"

namespace brackwen {
namespace {

using test_support::NightWorld;

// The lines of `out` that speak of the holding record.
std::vector<std::string> HoldingLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.find("holding record") != std::string::npos) lines.push_back(line);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

TEST(UndoPreviewTest, SaysWhatTheUndoDoesWithTheHoldingRecord) {
  NightWorld world(test_support::BusyNight().Raid(2).Fines(100, 5000).Arrest(3).settings());
  world.SetPlayers(test_support::BusyTown(3));
  world.SetNews("old news\r\n\x1a");
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0) << world.console.err;
  ASSERT_NE(world.File("game/marrage.dat"), "<missing>");
  // The game binds her elsewhere: the pair is no longer as the night left it.
  world.files.WriteFile("marry.dat", "7\r\n");
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--undo", "-n"}), 80) << world.console.out;
  const std::vector<std::string> preview = HoldingLines(world.console.out);
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--undo"}), 80) << world.console.out;
  const std::vector<std::string> undo = HoldingLines(world.console.out);
  ASSERT_EQ(undo.size(), 1u) << world.console.out;
  EXPECT_NE(undo[0].find("stays: marrage.dat names it"), std::string::npos) << undo[0];
  EXPECT_EQ(preview, undo);
}

}  // namespace
}  // namespace brackwen
