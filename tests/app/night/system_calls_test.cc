// What a mailed player costs the built program in system calls: a
// shop-raid night that mails every player, counted with strace over two
// worlds whose only difference is the number of players, so that what a
// night does once whatever its size drops out. The count is a ratchet:
// today's, exactly, so a change either way updates it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"
#include "support/traced_run.h"

namespace brackwen {
namespace {

using test_support::ScratchWorld;

using test_support::CallCounts;

// What the allocator asks of the system hangs on the build (a sanitized
// one asks far more), not on what the night does with files.
const std::set<std::string> kMemoryCalls = {"brk", "mmap", "munmap", "mremap", "madvise",
                                            "mprotect"};

int Total(const CallCounts& calls) {
  int total = 0;
  for (const auto& [name, count] : calls) total += count;
  return total;
}

struct Traced {
  test_support::ProcessEnd end;
  CallCounts calls;  // the allocator's left out
};

Traced RunTraced(const ScratchWorld& world, const std::vector<std::string>& args) {
  test_support::TracedRun run = test_support::RunTraced(world, BRACKWEN_BINARY, args);
  for (const std::string& name : kMemoryCalls) run.calls.erase(name);
  return Traced{run.end, run.calls};
}

struct RaidNights {
  Traced first;   // every mail file made
  Traced forced;  // the day played again: every mail file there already
};

// A first night of `players` and the holding record it makes, each mailed,
// and the same day played again with --force.
RaidNights TracedRaidNights(int players) {
  ScratchWorld world("brackwen-calls");
  test_support::PutShopRaidWorld(world, players);
  RaidNights nights;
  nights.first = RunTraced(world, {"--seed=0", "MAINT"});
  EXPECT_EQ(test_support::CompensationMails(world), players + 1) << "not every player was mailed";
  nights.forced = RunTraced(world, {"--seed=0", "--force", "MAINT"});
  return nights;
}

// The calls of `large` beyond those of `small`, by name.
CallCounts Added(const CallCounts& small, const CallCounts& large) {
  CallCounts added = large;
  for (const auto& [name, count] : small) added[name] -= count;
  return added;
}

std::string Describe(const CallCounts& added, int players) {
  std::string text;
  for (const auto& [name, count] : added) {
    if (count == 0) continue;
    char line[96];
    std::snprintf(line, sizeof line, "  %s %d (%.2f a player)\n", name.c_str(), count,
                  static_cast<double>(count) / players);
    text += line;
  }
  return text;
}

constexpr int kSmall = 49, kLarge = 149;
// What the 100 more mailed players of the large night add, exactly: for
// each, its mail file made, written and closed (openat, pwritev2, close:
// a file made empty takes its write at 0). The roster comes in one read;
// the progress lines wait off a terminal and go out together. The plan
// knows the file is missing from the game directory's listing; only the
// first file made is looked at for its group, which here is the player
// file's already; where the lines went is journaled for all the files in
// one write. The search reads the player file's entries 64 at a time,
// one read more in 64.
constexpr int kCallsOf100MoreMailedPlayers = 302;
// The same day played again, each mail file there already. The plan
// looks whether it is there and opens it as the apply will, to fail as the apply would: a probe that
// cannot act, its fstat, the reopening, the probe's close, the end read
// for an end-of-file mark, the close. Journaling the plan takes the size
// the plan saw and opens nothing. The apply opens it once more,
// reads its end again, writes at its end, learns where and closes it;
// where is journaled with the others. The rest as on the first night.
constexpr int kCallsOf100MoreMailedPlayersAgain = 1501;

void ShowAdded(const char* night, const CallCounts& added, int players) {
  std::printf("system calls the %d more mailed players add to %s: %d, %.2f a player "
              "(target about 4), by call:\n%s",
              players, night, Total(added), static_cast<double>(Total(added)) / players,
              Describe(added, players).c_str());
}

TEST(SystemCallsTest, AMailedPlayerCostsAFewSystemCalls) {
  if (!test_support::StraceIsThere()) {
    GTEST_SKIP() << "strace is missing: the system calls of the built program are not counted";
  }
  const RaidNights small = TracedRaidNights(kSmall);
  if (small.first.end.exitCode != 0 && small.first.end.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace may not trace here: " << small.first.end.err;
  }
  const RaidNights large = TracedRaidNights(kLarge);
  for (const RaidNights* nights : {&small, &large}) {
    for (const Traced* night : {&nights->first, &nights->forced}) {
      ASSERT_EQ(night->end.exitCode, 0) << night->end.out << night->end.err;
      ASSERT_GT(Total(night->calls), 0) << "strace's log held no calls";
    }
  }
  const int players = kLarge - kSmall;
  const CallCounts added = Added(small.first.calls, large.first.calls);
  std::printf("system calls: a first night of %d mailed players %d, of %d %d\n", kLarge + 1,
              Total(large.first.calls), kSmall + 1, Total(small.first.calls));
  ShowAdded("the first night", added, players);
  EXPECT_EQ(Total(added), kCallsOf100MoreMailedPlayers);
  // Each mail file is opened once, for all its lines.
  EXPECT_EQ(added.count("openat") ? added.at("openat") : 0, players);
  const CallCounts again = Added(small.forced.calls, large.forced.calls);
  ShowAdded("the day played again", again, players);
  EXPECT_EQ(Total(again), kCallsOf100MoreMailedPlayersAgain);
}

}  // namespace
}  // namespace brackwen
