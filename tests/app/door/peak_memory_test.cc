#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/journal_file.h"
#include "journal/journal_parse.h"
#include "support/busy_night.h"
#include "support/peak_memory.h"
#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen {
namespace {

long PeakOfRun(const test_support::ScratchWorld& world, const std::vector<std::string>& args,
               int* exitCode, std::string* out) {
  return test_support::PeakOfRun(world, BRACKWEN_BINARY, args, exitCode, out);
}

constexpr long kLimitKb = 16 * 1024;

// The sanitizers' own memory comes on top of the program's: there the
// limit stands above what --version alone costs.
long LimitKb(const test_support::ScratchWorld& world) {
#if defined(__SANITIZE_ADDRESS__)
  int code = -1;
  std::string out;
  return PeakOfRun(world, {"--version"}, &code, &out) + kLimitKb;
#else
  (void)world;
  return kLimitKb;
#endif
}

struct Command {
  std::vector<std::string> args;
  std::vector<int> exitCodes;  // any of these is the command's right end
  std::string says = "";       // on standard output
};

// A busy night's world: an arrest, a raid, fines and assaults, so every
// kind of game write is in its plan.
void PutBusyWorld(const test_support::ScratchWorld& world) {
  world.Put("brackwen.cfg", test_support::SettingsFile(test_support::BusyNight()
                                                           .Arrest(3)
                                                           .Raid(2)
                                                           .Fines(100, 5000)
                                                           .Assaults(2, 10)
                                                           .settings()));
  world.Put("game/player.dat", test_support::PlayerFile(test_support::BusyTown(6)));
  world.Put("game/lognow.txt", "");
  world.Put("game/logold.txt", "");
}

// Each command on a world with one huge game file, as the game's user
// could make it (sparse: no disk is needed), stays under 16 MB.
void ExpectEveryCommandSmall(const test_support::ScratchWorld& world,
                             const std::vector<Command>& commands) {
  const long limit = LimitKb(world);
  for (const Command& command : commands) {
    std::string name;
    for (const std::string& arg : command.args) name += arg + " ";
    SCOPED_TRACE(name);
    int code = -1;
    std::string out;
    const long peak = PeakOfRun(world, command.args, &code, &out);
    EXPECT_NE(std::find(command.exitCodes.begin(), command.exitCodes.end(), code),
              command.exitCodes.end())
        << "exit code " << code;
    EXPECT_GT(peak, 0);
    EXPECT_NE(out.find(command.says), std::string::npos) << out;
    EXPECT_LT(peak, limit) << "peak " << peak << " KB";
    std::printf("peak %-28s %7ld KB\n", name.c_str(), peak);
  }
}

// The night's news goes to a 2 GB lognow.txt, which MAINT also searches;
// logold.txt is as big. The night plays whole and writes.
TEST(PeakMemoryTest, ATwoGigabyteNewsFileCostsNoCommandItsSize) {
  test_support::ScratchWorld world("brackwen-peak-news");
  PutBusyWorld(world);
  constexpr std::uintmax_t kNewsSize = 2ull << 30;
  std::filesystem::resize_file(world.Path("game/lognow.txt"), kNewsSize);
  std::filesystem::resize_file(world.Path("game/logold.txt"), kNewsSize);
  // An end-of-file mark at its end, which the night cuts and the undo puts back.
  std::fstream(world.Path("game/lognow.txt"), std::ios::in | std::ios::out | std::ios::binary)
      .seekp(kNewsSize - 1)
      .put('\x1a');
  ExpectEveryCommandSmall(world, {{{"--check"}, {0}},
                                  {{"--dry-run", "--seed=1", "MAINT"}, {0}, "News added to game/lognow.txt"},
                                  {{"-v", "--seed=1", "MAINT"}, {0}, "News added to game/lognow.txt"},
                                  {{"--history"}, {0}},
                                  {{"--check"}, {0, 79}}});
  // The night wrote behind the real bytes, never over them.
  EXPECT_GT(std::filesystem::file_size(world.Path("game/lognow.txt")), kNewsSize);
  std::ifstream night(world.Path("game/lognow.txt"), std::ios::binary);
  night.seekg(kNewsSize - 1);
  EXPECT_NE(night.get(), 0x1a) << "the night left its end-of-file mark";
  // Its undo reads the news where the night's lines stand, and cuts them.
  ExpectEveryCommandSmall(world, {{{"--undo", "-n"}, {0}, "game/lognow.txt: would lose"},
                                  {{"--undo"}, {0}, "game/lognow.txt: the night's"}});
  EXPECT_EQ(std::filesystem::file_size(world.Path("game/lognow.txt")), kNewsSize);
  std::ifstream news(world.Path("game/lognow.txt"), std::ios::binary);
  news.seekg(kNewsSize - 1);
  EXPECT_EQ(news.get(), 0x1a);
}

// 10^6 records: every command reads at most the records a night takes, and
// the night ends "too many players".
TEST(PeakMemoryTest, AMillionRecordPlayerFileCostsNoCommandItsSize) {
  test_support::ScratchWorld world("brackwen-peak-players");
  PutBusyWorld(world);
  std::filesystem::resize_file(world.Path("game/player.dat"), 236000000u);
  ExpectEveryCommandSmall(world, {{{"--check"}, {78}},
                                  {{"--dry-run", "--seed=1", "MAINT"}, {1}},
                                  {{"-v", "--seed=1", "MAINT"}, {1}},
                                  {{"--history"}, {0}},
                                  {{"--undo", "-n"}, {0}, "No night to take back"},
                                  {{"--undo"}, {0}, "No night to take back"}});
}

// A 1 GB marrage.dat holds no number a night can read: refused with 106.
TEST(PeakMemoryTest, AGigabyteMarriageFileCostsNoCommandItsSize) {
  test_support::ScratchWorld world("brackwen-peak-marriage");
  PutBusyWorld(world);
  world.Put("game/marrage.dat", "-1\r\n");
  std::filesystem::resize_file(world.Path("game/marrage.dat"), 1u << 30);
  ExpectEveryCommandSmall(world, {{{"--check"}, {78}},
                                  {{"--dry-run", "--seed=1", "MAINT"}, {106}},
                                  {{"-v", "--seed=1", "MAINT"}, {106}},
                                  {{"--history"}, {0}},
                                  {{"--undo", "-n"}, {0}, "No night to take back"},
                                  {{"--undo"}, {0}, "No night to take back"}});
}

// The first `size` bytes of a world's file.
std::string HeadOf(const test_support::ScratchWorld& world, const std::string& name,
                   std::size_t size) {
  std::ifstream in(world.Path(name), std::ios::binary);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A night that wrote (fines, an arrest, a holding record made), then the
// game appends players until the file holds 10^6 records. The records the
// write-back left keep their places and names, so the undo proves the
// entries by place and gives the gold back; the holding record the night
// made is no longer the last, so it stays, and the undo says so. It reads
// only what it needs.
TEST(PeakMemoryTest, AnUndoAfterTheFileGrewToAMillionRecordsCostsNotItsSize) {
  test_support::ScratchWorld world("brackwen-peak-undo-players");
  PutBusyWorld(world);
  const std::string before = world.Get("game/player.dat");
  ASSERT_EQ(world.Run(BRACKWEN_BINARY, {"--seed=1", "MAINT"}).exitCode, 0);
  const std::string night = world.Get("game/player.dat");
  ASSERT_GT(night.size(), before.size()) << "the night made no holding record";
  ASSERT_NE(night.substr(0, before.size()), before) << "the night wrote no gold";
  constexpr std::uintmax_t kGrown = 236000000u;
  std::filesystem::resize_file(world.Path("game/player.dat"), kGrown);
  const std::string kept = "the holding record made that night (entry 7) stays: it is no longer "
                           "the last record";
  ExpectEveryCommandSmall(world, {{{"--undo", "-n"}, {80}, "gold would go back to 6 entries"},
                                  {{"--undo", "-n"}, {80}, kept},
                                  {{"--undo"}, {80}, "gold given back to 6 entries"}});
  EXPECT_EQ(std::filesystem::file_size(world.Path("game/player.dat")), kGrown);
  const std::string now = HeadOf(world, "game/player.dat", night.size() + 4096);
  EXPECT_EQ(now.substr(0, before.size()), before);
  EXPECT_EQ(now.substr(before.size(), night.size() - before.size()), night.substr(before.size()));
  EXPECT_EQ(now.substr(night.size()), std::string(4096, '\0'));
}

// A night that jailed her (bound to a holding record it made), then the
// game's user writes 1 GB into one of her two files: the undo refuses the
// pair as the night would, reads neither, lists it, and takes the rest
// back but the holding record, which marrage.dat names or may name.
TEST(PeakMemoryTest, AnUndoMeetingAGigabyteNumberFileLeavesThePairAndCostsNotItsSize) {
  for (const std::string grown : {"game/marrage.dat", "marry.dat"}) {
    SCOPED_TRACE(grown);
    test_support::ScratchWorld world("brackwen-peak-undo-marriage");
    PutBusyWorld(world);
    const std::string players = world.Get("game/player.dat");
    ASSERT_EQ(world.Run(BRACKWEN_BINARY, {"--seed=1", "MAINT"}).exitCode, 0);
    const std::string marry = world.Get("marry.dat"), marriage = world.Get("game/marrage.dat");
    ASSERT_NE(marry, "<missing>") << "the night jailed no one";
    std::filesystem::resize_file(world.Path(grown), 1u << 30);
    const std::string other = grown == "marry.dat" ? "game/marrage.dat" : "marry.dat";
    const std::string otherBytes = world.Get(other);
    ExpectEveryCommandSmall(
        world, {{{"--undo", "-n"}, {80}, "over 4096 bytes now"},
                {{"--undo", "-n"}, {80}, "the holding record made that night (entry 7) stays: "},
                {{"--undo"}, {80}, "both are left as they are"}});
    EXPECT_EQ(std::filesystem::file_size(world.Path(grown)), 1u << 30);
    EXPECT_EQ(world.Get(other), otherBytes);
    const std::string now = world.Get("game/player.dat");
    EXPECT_EQ(now.substr(0, players.size()), players);
    EXPECT_EQ(now.size(), players.size() + 236);
  }
}

// A journal of 400,000 nights: no night leaves one (each trims it past
// 1 MiB), but one may be copied or forged. In front of a busy last night
// stand nights that wrote nothing. The undo, its preview, the history and
// a night read no more of it than they work on; the history lists it all.
std::string ForgedJournal(const std::string& played, std::uint64_t nights) {
  JournalContents last = ParseJournal(played);
  EXPECT_EQ(last.nights.size(), 1u);
  if (last.nights.size() != 1) return played;
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  NightRecord quiet = last.nights[0].header;
  // As cron starts it, for a journal of the size such a journal reaches.
  quiet.args = {"--directory=/srv/bbs/doors/brackwen-police", "--seed=1", "MAINT"};
  EndRecord nothing{"no-visit", 0, false, 0, 0};
  for (std::uint64_t id = 1; id < nights; ++id) {
    quiet.id = id;
    text += RecordLine(quiet);
    text += RecordLine(nothing);
  }
  last.nights[0].header.id = nights;
  return text + JournalText(last.nights).substr(RecordLine(FormatRecord{kJournalVersion}).size());
}

std::size_t LinesOf(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The sanitizers run many times slower, and this process keeps what it
// frees there, pages that a run forked from it counts as its own: there
// the journal is smaller (still past what any reader reads back), and only
// what each run does is checked, not its peak.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kForgedNights = 20000;
constexpr bool kPeakIsTheRunsOwn = false;
#else
constexpr std::uint64_t kForgedNights = 400000;
constexpr bool kPeakIsTheRunsOwn = true;
#endif

TEST(PeakMemoryTest, AFourHundredThousandNightJournalCostsNoCommandItsSize) {
  test_support::ScratchWorld world("brackwen-peak-journal");
  PutBusyWorld(world);
  int code = -1;
  std::string out;
  PeakOfRun(world, {"--seed=1", "MAINT"}, &code, &out);
  ASSERT_EQ(code, 0) << out;
  const std::uint64_t kNights = kForgedNights;
  world.Put(kJournalFileName, ForgedJournal(world.Get(kJournalFileName), kNights));
  ::malloc_trim(0);
  std::filesystem::permissions(world.Path(kJournalFileName), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);
  ASSERT_GT(std::filesystem::file_size(world.Path(kJournalFileName)), kNights * 150);
  std::printf("journal of %ju bytes\n", std::filesystem::file_size(world.Path(kJournalFileName)));
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
    std::size_t lines;  // of standard output; 0: not counted
  };
  const std::vector<Row> rows = {
      {{"--history"}, 0, "night " + std::to_string(kNights) + "  ", kNights},
      {{"--history", "--json"}, 0, "{\"night\":" + std::to_string(kNights) + ",", kNights},
      {{"--undo", "-n"}, 0, "(night " + std::to_string(kNights) + ",", 0},
      {{"--undo"}, 0, "(night " + std::to_string(kNights) + ",", 0},
      {{"--force", "--seed=1", "MAINT"}, 0, "", 0},
  };
  for (const Row& row : rows) {
    std::string name;
    for (const std::string& arg : row.args) name += arg + " ";
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    const long peak = PeakOfRun(world, row.args, &code, &out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, row.exitCode) << out.substr(0, 2000);
    EXPECT_NE(out.find(row.says), std::string::npos) << out.substr(0, 2000);
    if (row.lines != 0) {
      EXPECT_EQ(LinesOf(out), row.lines);
    }
    EXPECT_GT(peak, 0);
    if (kPeakIsTheRunsOwn) {
      EXPECT_LT(peak, kLimitKb) << "peak " << peak << " KB";
    }
    std::printf("peak %-28s %7ld KB  %.2f s\n", name.c_str(), peak, took.count());
    // The next run is forked from this process, whose pages count in its
    // peak: the list it read goes back to the system.
    std::string().swap(out);
    ::malloc_trim(0);
  }
  // The undo took the busy night back: the night that played the day again
  // trimmed the journal to its last nights.
  EXPECT_LT(std::filesystem::file_size(world.Path(kJournalFileName)), 1u << 20);
}

}  // namespace
}  // namespace brackwen
