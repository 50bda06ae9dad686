// --history: each night's start in one stated zone, its seed, its
// arguments and whether it was forced; --json gives one object a night;
// what it prints does not hang on who starts it.
#include "app/undo/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/common/exit_codes.h"
#include "app/door/program.h"
#include "app/guard/daily_guard.h"
#include "journal/journal_file.h"
#include "journal/journal_read.h"
#include "platform/file_system.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::MakePlayer;
using test_support::NightWorld;

// Three nights of 2024-01-10 04:00 UTC and after: a plain one, one forced
// with its options combined, one forced before a word "-f" after "--".
void PlayThreeNights(NightWorld& world) {
  world.SetPlayers({MakePlayer("Ann", 3), MakePlayer("Bob", 2)});
  world.process.now = 1704859200;
  ASSERT_EQ(world.Run({"--seed=3", "MAINT"}), 0);
  world.process.now += 60;
  ASSERT_EQ(world.Run({"-qf", "--seed=4"}), 0);
  world.process.now += 60;
  ASSERT_EQ(world.Run({"-f", "--seed", "5", "--", "x \"-f\""}), 0);
  world.console.out.clear();
  world.console.err.clear();
}

TEST(HistoryTest, EachNightWithItsZoneSeedArgumentsAndForcedMark) {
  NightWorld world;
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  const std::string tail = "  visit yes  fines 0  compensation 0  mails 0  ended written-back "
                           "(exit 0)  undone no\n";
  EXPECT_EQ(world.console.out,
            "night 1  2024-01-10 04:00:00 +0000  seed 3  args --seed=3 MAINT" + tail +
                "night 2  2024-01-10 04:01:00 +0000  seed 4  args -qf --seed=4  forced" + tail +
                "night 3  2024-01-10 04:02:00 +0000  seed 5  args -f --seed 5 -- "
                "\"x \\\"-f\\\"\"  forced" + tail);
}

TEST(HistoryTest, ForcedOnlyByTheOptionItself) {
  NightWorld world;
  world.SetPlayers({MakePlayer("Ann", 3)});
  ASSERT_EQ(world.Run({"--seed=1", "-C.", "--", "-f"}), 0);
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--history"}), 0);
  EXPECT_NE(world.console.out.find("args --seed=1 -C. -- -f  visit"), std::string::npos)
      << world.console.out;
}

TEST(HistoryTest, JsonGivesOneObjectANightAndNothingElse) {
  NightWorld world;
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  EXPECT_EQ(world.console.out, "") << "an empty journal is no night";
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  const std::string lines = world.console.out;
  const std::size_t third = lines.rfind("{");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_EQ(lines.substr(third),
            "{\"night\":3,\"started\":\"2024-01-10 04:02:00 +0000\",\"at\":1704859320,"
            "\"day\":\"20240110\",\"seed\":5,\"args\":[\"-f\",\"--seed\",\"5\","
            "\"--\",\"x \\\"-f\\\"\"],\"forced\":true,\"visit\":true,\"fines\":0,"
            "\"compensation\":0,\"mails\":0,\"ended\":\"written-back\",\"exit\":0,"
            "\"undone\":\"no\"}\n");
  const std::string first = lines.substr(0, lines.find('\n'));
  EXPECT_NE(first.find("\"args\":[\"--seed=3\",\"MAINT\"],\"forced\":false,"),
            std::string::npos) << first;
  EXPECT_EQ(world.console.err, "");
}

TEST(HistoryTest, WhatItPrintsDoesNotHangOnWhoStartsIt) {
  NightWorld world;
  PlayThreeNights(world);
  ASSERT_EQ(world.Run({"--history"}), 0);
  const std::string asUser = world.console.out;
  world.console.out.clear();
  world.process.realUser = world.process.effectiveUser = 0;
  world.files.SetDirectoryOwner("", DirectoryOwner{"", 0, 0, 0755});
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  EXPECT_EQ(world.console.out, asUser);
  EXPECT_EQ(world.console.err, "Started as root: runs as root, as the night would (this "
                               "directory is root's).\n");
}

// A journal of many blocks, read a block at a time: `nights` nights that
// wrote nothing, with `behind` after the last.
std::string QuietJournal(std::uint64_t nights, const std::string& behind,
                         std::uint64_t damagedAfter = 0) {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  for (std::uint64_t id = 1; id <= nights; ++id) {
    NightRecord night{id, "20240110", 1704859200 + static_cast<std::int64_t>(id), 1, {"MAINT"}};
    text += RecordLine(night) + RecordLine(EndRecord{"no-visit", 0, false, 0, 0});
    if (id == damagedAfter) text += FrameLine("nonsense 1");
  }
  return text + behind;
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An undo's records stand behind every later night: the night they take
// back is listed in its place, undone, however far in front it stands.
TEST(HistoryTest, EveryNightOfALongJournalWithItsUndoFarBehindIt) {
  NightWorld world;
  const std::string undo =
      RecordLine(UndoBeginRecord{2, 5}) + RecordLine(UndoEndRecord{2, true});
  world.files.WriteFile(kJournalFileName, QuietJournal(5000, undo), kJournalMode);
  ASSERT_EQ(world.Run({"--history"}), 0) << world.console.err;
  const std::string& out = world.console.out;
  EXPECT_EQ(Lines(out), 5000u);
  const std::size_t second = out.find("night 2  ");
  ASSERT_EQ(second, out.find('\n') + 1) << out.substr(0, 500);
  EXPECT_NE(out.substr(second, out.find('\n', second) - second).find("undone yes"),
            std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'y'), 1) << "one night undone, none visited";
  world.console.out.clear();
  ASSERT_EQ(world.Run({"--history", "--json"}), 0);
  EXPECT_EQ(Lines(world.console.out), 5000u);
  EXPECT_NE(world.console.out.find("{\"night\":2,"), std::string::npos);
  EXPECT_EQ(world.console.err, "");
}

// The list is written as the journal is read: damage that leaves it
// unreadable ends the list there, with the nights in front of it listed.
TEST(HistoryTest, DamageThatLeavesTheJournalUnreadableEndsTheList) {
  NightWorld world;
  world.files.WriteFile(kJournalFileName, QuietJournal(3000, "", 2000), kJournalMode);
  EXPECT_EQ(world.Run({"--history"}), kDamagedJournalExitCode);
  EXPECT_EQ(Lines(world.console.out), 1999u);
  EXPECT_NE(world.console.out.rfind("night 1999  "), std::string::npos);
  EXPECT_NE(world.console.err.find("line 4002: "), std::string::npos) << world.console.err;
}

// The undo reads the journal back only as far as the night it takes back:
// damage in front of that night is not its to say; the history says it.
TEST(HistoryTest, DamageInFrontOfTheLastNightIsSaidByTheHistoryNotTheUndo) {
  NightWorld world;
  PlayThreeNights(world);
  std::string journal = world.File(kJournalFileName);
  const std::size_t second = journal.find("\nnight 2 ") + 1;
  journal.insert(second, FrameLine("nonsense 1"));
  world.files.WriteFile(kJournalFileName, journal, kJournalMode);
  EXPECT_EQ(world.Run({"--history"}), kDamagedJournalExitCode);
  EXPECT_NE(world.console.err.find("is damaged: line "), std::string::npos) << world.console.err;
  world.console.out.clear();
  world.console.err.clear();
  EXPECT_EQ(world.Run({"--undo"}), 0) << world.console.out << world.console.err;
  EXPECT_NE(world.console.out.find("(night 3, "), std::string::npos) << world.console.out;
  EXPECT_EQ(world.console.err.find("damaged"), std::string::npos) << world.console.err;
}

// Counts the journal's bytes read through the seam.
class JournalReads : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    const IoStatus status = FileSystemWrapper::Open(path, mode, file);
    if (status.ok() && path.find(kJournalFileName) != std::string::npos) {
      *file = std::make_unique<Counted>(std::move(*file), &bytes_);
    }
    return status;
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  class Counted : public FileWrapper {
   public:
    Counted(std::unique_ptr<File> inner, std::uint64_t* bytes)
        : FileWrapper(std::move(inner)), bytes_(bytes) {}
    IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
      const IoStatus status = FileWrapper::Read(buffer, n, got);
      *bytes_ += *got;
      return status;
    }

   private:
    std::uint64_t* bytes_;
  };
  std::uint64_t bytes_ = 0;
};

// Three played nights behind `quiet` nights that wrote nothing, renumbered
// behind them: a journal no night leaves (each trims it), but one may be
// copied or forged. `killed`: the last night has no end, as a night killed
// while it wrote leaves its block.
std::string LongJournal(const std::string& played, std::uint64_t quiet, bool killed = false) {
  JournalContents last = ParseJournal(played);
  for (JournalNight& night : last.nights) night.header.id += quiet;
  if (killed) {
    std::erase_if(last.nights.back().records, [](const JournalRecord& record) {
      return std::holds_alternative<EndRecord>(record);
    });
  }
  return QuietJournal(quiet, JournalText(last.nights).substr(
                                 RecordLine(FormatRecord{kJournalVersion}).size()));
}

// The journal's bytes that each command reads of a world whose journal
// holds `quiet` quiet nights in front of three played ones, each of which
// ends with 0; `stamp`, when not empty, the daily stamp each finds, and
// `killed` as LongJournal's (the commands' ends are then not looked at).
using Commands = std::vector<std::vector<std::string>>;
std::vector<std::uint64_t> BytesEachCommandReads(std::uint64_t quiet, std::uint64_t* size,
                                                 const Commands& commands,
                                                 const std::string& stamp = "",
                                                 bool killed = false) {
  NightWorld world;
  PlayThreeNights(world);
  const std::string journal = LongJournal(world.File(kJournalFileName), quiet, killed);
  *size = journal.size();
  std::vector<std::uint64_t> bytes;
  for (const std::vector<std::string>& args : commands) {
    world.files.WriteFile(kJournalFileName, journal, kJournalMode);
    if (!stamp.empty()) world.files.WriteFile(kStampFileName, stamp);
    JournalReads reads(world.files);
    Platform platform{reads, world.console, world.clock, world.process};
    const int code = RunProgram(platform, args);
    if (!killed) {
      EXPECT_EQ(code, 0) << args.front() << world.console.err;
    }
    bytes.push_back(reads.bytes());
  }
  return bytes;
}

std::vector<std::uint64_t> BytesEachCommandReads(std::uint64_t quiet, std::uint64_t* size) {
  return BytesEachCommandReads(quiet, size,
                               {{"--history"}, {"--history", "--json"}, {"--check"},
                                {"--dry-run", "--seed=1"}, {"--undo", "-n"},
                                {"--force", "--seed=1"}, {"--undo"}});
}

// Without a clock: the history reads the journal front to back, twice at
// most, so ten times the nights cost it ten times the bytes; every other
// command reads back from the end only as far as its nights, at most twice
// the most it keeps, whatever lies in front.
TEST(HistoryTest, EveryCommandReadsALongJournalInLinearOrBoundedWork) {
  std::uint64_t small = 0, large = 0, huge = 0;
  const std::vector<std::uint64_t> thousand = BytesEachCommandReads(1000, &small);
  const std::vector<std::uint64_t> tenThousand = BytesEachCommandReads(10000, &large);
  const std::vector<std::uint64_t> fortyThousand = BytesEachCommandReads(40000, &huge);
  ASSERT_GT(huge, 2 * kMostReadBack + 64 * 1024);
  for (std::size_t history = 0; history < 2; ++history) {
    SCOPED_TRACE(history);
    EXPECT_GE(thousand[history], small);
    EXPECT_LE(thousand[history], 2 * small);
    EXPECT_GE(tenThousand[history], large);
    EXPECT_LE(tenThousand[history], 2 * large);
    EXPECT_LE(tenThousand[history] * small, thousand[history] * large * 21 / 20);
  }
  // The check, the preview and the undo read the journal's first line and
  // a read or two of its end, whatever its length.
  constexpr std::size_t kNight = 5;
  for (std::size_t command = 2; command < thousand.size(); ++command) {
    SCOPED_TRACE(command);
    if (command != kNight) {
      EXPECT_EQ(tenThousand[command], thousand[command]);
      EXPECT_EQ(fortyThousand[command], thousand[command]);
      EXPECT_LE(thousand[command], 3u * 64 * 1024);
    }
    // A night that trims the journal reads back to keep its nights of
    // each kind: the start of a journal that holds too few, and no more
    // than twice the most it keeps of a long one.
    EXPECT_LE(fortyThousand[command], 2 * kMostReadBack + 64 * 1024);
  }
  EXPECT_GE(tenThousand[kNight], large);
}

// A stamp that says the night was writing the game's files sends the
// night and the check to the journal for the day's last nights: when its
// last rename was lost to a power cut (the night ended), and when the
// night was killed (no end: was it undone, did it write?). They read back
// as far as a night keeps, not the whole journal.
TEST(HistoryTest, ADayLeftWritingIsLookedUpInTheJournalsLastNightsAlone) {
  const std::string writing = "2035\r\n20240110\r\nwriting the game's files\r\n";
  const Commands commands = {
      {"--seed=1"}, {"--check"}, {"--check", "--force"}, {"--force", "--seed=1"}};
  // Each look back reads twice the most a night keeps at most: each of
  // the stamp's (up to three), and the trim's of a night that plays.
  const std::uint64_t look = 2 * kMostReadBack + 64 * 1024;
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "its last rename lost");
    std::uint64_t size = 0;
    const std::vector<std::uint64_t> bytes =
        BytesEachCommandReads(120000, &size, commands, writing, killed);
    ASSERT_GT(size, 3 * look);
    for (std::size_t command = 0; command < commands.size(); ++command) {
      SCOPED_TRACE(commands[command].back());
      EXPECT_GT(bytes[command], 0u);
      EXPECT_LE(bytes[command], (killed ? 3 : command == 3 ? 2 : 1) * look) << bytes[command];
    }
  }
}

// A journal with every kind of night the history tells apart: visits and
// quiet nights, fines, compensation and mail (of the game's mail files and
// of others), undone whole, partly, stopped part-way and not, ends missing,
// seeds missing, arguments of every byte a terminal must not take for a
// command, an undo far behind its night, and a line that does not check.
std::string RichJournal() {
  std::string text = RecordLine(FormatRecord{kJournalVersion});
  const auto night = [&](std::uint64_t id, std::optional<std::uint32_t> seed,
                         std::vector<std::string> args) {
    const std::int64_t at = 1704859200 + 3600 * static_cast<std::int64_t>(id);
    text += RecordLine(NightRecord{id, "20240110", at, seed, std::move(args)});
  };
  const auto mail = [&](const std::string& path, std::uint64_t length) {
    text += RecordLine(AppendRecord{path, 0, length, 7}) +
            RecordLine(AppendedRecord{path, 0, length});
  };
  const auto end = [&](std::string how, int code, std::optional<bool> visit, std::int64_t fines,
                       std::int64_t compensation) {
    text += RecordLine(EndRecord{std::move(how), code, visit, fines, compensation});
  };
  night(1, 3, {"--seed=3", "MAINT"});
  mail("game/mail0.dat", 100);
  mail("game/mail12.dat", 0);
  mail("game/lognow.txt", 212);
  text += RecordLine(GoldRecord{1, -21970, "Bob"});
  end("written-back", 0, true, 21970, 0);
  night(2, std::nullopt, {"-qf", "--directory", "/srv/bbs door", "a\"b\\c", "tab\there"});
  mail("game/mail3.dat", 50);
  mail("game/MAIL4.DAT", 60);
  mail("other/mail5.dat", 70);
  end("written-back", 0, true, 0, 4000);
  night(3, 4294967295u, {"\x1b[31mred\x1b[0m", "bell\a", "del\x7f", "c1\xc2\x9b", "Zo\xc3\xab",
                         "Zo\x89", "", "%-", "#"});
  end("no-visit", 0, false, 0, 0);
  night(4, 0, {"-C", "dir", "-f"});
  end("refused", 79, std::nullopt, 0, 0);
  night(5, 12, {"--", "-f"});
  text += RecordLine(UndoBeginRecord{5, 1704880000});
  night(6, 13, {"-vfC."});
  end("written-back", 0, true, -3, 9223372036854775807);
  text += RecordLine(UndoBeginRecord{6, 1704890000}) +
          RecordLine(UndoStepRecord{6, "game/player.dat", FileSum{true, 10, 1},
                                    FileSum{true, 12, 2}}) +
          RecordLine(UndoDoneRecord{6, "game/player.dat", FileIdentity{1, 2}}) +
          RecordLine(UndoEndRecord{6, false});
  night(7, 14, {"MAINT"});
  end("written-back", 0, true, 500, 0);
  text += FrameLine("gold 1 -500 name Bob").substr(0, 10) + "x #00000000\n";
  night(8, 15, {"MAINT"});
  mail("game/mail7.dat", 10);
  end("written-back", 0, true, 10, 0);
  night(9, 16, {"--force"});
  text += RecordLine(UndoBeginRecord{1, 1704900000}) + RecordLine(UndoEndRecord{1, true});
  end("killed", 1, true, 0, 0);
  night(10, 17, {});
  return text;
}

// What the history printed of the rich journal before it was made to
// stream fast, every byte of it, text and JSON alike: lines a night on
// standard output, the damage on standard error.
const char* const kTextOut =
      "night 1  2024-01-10 05:00:00 +0000  seed 3  args --seed=3 MAINT  visit yes  fines 21970  compensation 0  mails 1  ended written-back (exit 0)  undone yes\n"
      "night 2  2024-01-10 06:00:00 +0000  seed ?  args -qf --directory \"/srv/bbs door\" \"a\\\"b\\\\c\" \"tab\\x09here\"  forced  visit yes  fines 0  compensation 4000  mails 3  ended written-back (exit 0)  undone no\n"
      "night 3  2024-01-10 07:00:00 +0000  seed 4294967295  args \\x1B[31mred\\x1B[0m bell\\x07 del\\x7F c1\\xC2\\x9B Zo\xc3""\xab"" Zo\\x89 \"\" %- #  visit no  fines 0  compensation 0  mails 0  ended no-visit (exit 0)  undone no\n"
      "night 4  2024-01-10 08:00:00 +0000  seed 0  args -C dir -f  forced  visit ?  fines 0  compensation 0  mails 0  ended refused (exit 79)  undone no\n"
      "night 5  2024-01-10 09:00:00 +0000  seed 12  args -- -f  visit ?  fines ?  compensation ?  mails 0  ended without an end (killed, or running now)  undone stopped part-way\n"
      "night 6  2024-01-10 10:00:00 +0000  seed 13  args -vfC.  forced  visit yes  fines -3  compensation 9223372036854775807  mails 0  ended written-back (exit 0)  undone partly\n"
      "night 7  2024-01-10 11:00:00 +0000  seed 14  args MAINT  visit yes  fines 500  compensation 0  mails 0  ended written-back (exit 0)  undone no\n"
      "night 8  2024-01-10 12:00:00 +0000  seed 15  args MAINT  visit yes  fines 10  compensation 0  mails 1  ended written-back (exit 0)  undone no\n"
      "night 9  2024-01-10 13:00:00 +0000  seed 16  args --force  forced  visit yes  fines 0  compensation 0  mails 0  ended killed (exit 1)  undone no\n"
      "night 10  2024-01-10 14:00:00 +0000  seed 17  args (none)  visit ?  fines ?  compensation ?  mails 0  ended without an end (killed, or running now)  undone no\n";
const char* const kTextErr =
      "brackwen: the journal is damaged: brackwen.journal: line 33: its checksum does not hold\n"
      "brackwen: the journal is damaged: brackwen.journal: its last line (42) is no end and nothing stands behind it: it was cut short\n";
const char* const kJsonOut =
      "{\"night\":1,\"started\":\"2024-01-10 05:00:00 +0000\",\"at\":1704862800,\"day\":\"20240110\",\"seed\":3,\"args\":[\"--seed=3\",\"MAINT\"],\"forced\":false,\"visit\":true,\"fines\":21970,\"compensation\":0,\"mails\":1,\"ended\":\"written-back\",\"exit\":0,\"undone\":\"yes\"}\n"
      "{\"night\":2,\"started\":\"2024-01-10 06:00:00 +0000\",\"at\":1704866400,\"day\":\"20240110\",\"seed\":null,\"args\":[\"-qf\",\"--directory\",\"/srv/bbs door\",\"a\\\"b\\\\c\",\"tab\\there\"],\"forced\":true,\"visit\":true,\"fines\":0,\"compensation\":4000,\"mails\":3,\"ended\":\"written-back\",\"exit\":0,\"undone\":\"no\"}\n"
      "{\"night\":3,\"started\":\"2024-01-10 07:00:00 +0000\",\"at\":1704870000,\"day\":\"20240110\",\"seed\":4294967295,\"args\":[\"\\u001b[31mred\\u001b[0m\",\"bell\\u0007\",\"del\\u007f\",\"c1\\u009b\",\"Zo\xc3""\xab""\",\"Zo\\u0089\",\"\",\"%-\",\"#\"],\"forced\":false,\"visit\":false,\"fines\":0,\"compensation\":0,\"mails\":0,\"ended\":\"no-visit\",\"exit\":0,\"undone\":\"no\"}\n"
      "{\"night\":4,\"started\":\"2024-01-10 08:00:00 +0000\",\"at\":1704873600,\"day\":\"20240110\",\"seed\":0,\"args\":[\"-C\",\"dir\",\"-f\"],\"forced\":true,\"visit\":null,\"fines\":0,\"compensation\":0,\"mails\":0,\"ended\":\"refused\",\"exit\":79,\"undone\":\"no\"}\n"
      "{\"night\":5,\"started\":\"2024-01-10 09:00:00 +0000\",\"at\":1704877200,\"day\":\"20240110\",\"seed\":12,\"args\":[\"--\",\"-f\"],\"forced\":false,\"visit\":null,\"fines\":null,\"compensation\":null,\"mails\":0,\"ended\":null,\"exit\":null,\"undone\":\"stopped part-way\"}\n"
      "{\"night\":6,\"started\":\"2024-01-10 10:00:00 +0000\",\"at\":1704880800,\"day\":\"20240110\",\"seed\":13,\"args\":[\"-vfC.\"],\"forced\":true,\"visit\":true,\"fines\":-3,\"compensation\":9223372036854775807,\"mails\":0,\"ended\":\"written-back\",\"exit\":0,\"undone\":\"partly\"}\n"
      "{\"night\":7,\"started\":\"2024-01-10 11:00:00 +0000\",\"at\":1704884400,\"day\":\"20240110\",\"seed\":14,\"args\":[\"MAINT\"],\"forced\":false,\"visit\":true,\"fines\":500,\"compensation\":0,\"mails\":0,\"ended\":\"written-back\",\"exit\":0,\"undone\":\"no\"}\n"
      "{\"night\":8,\"started\":\"2024-01-10 12:00:00 +0000\",\"at\":1704888000,\"day\":\"20240110\",\"seed\":15,\"args\":[\"MAINT\"],\"forced\":false,\"visit\":true,\"fines\":10,\"compensation\":0,\"mails\":1,\"ended\":\"written-back\",\"exit\":0,\"undone\":\"no\"}\n"
      "{\"night\":9,\"started\":\"2024-01-10 13:00:00 +0000\",\"at\":1704891600,\"day\":\"20240110\",\"seed\":16,\"args\":[\"--force\"],\"forced\":true,\"visit\":true,\"fines\":0,\"compensation\":0,\"mails\":0,\"ended\":\"killed\",\"exit\":1,\"undone\":\"no\"}\n"
      "{\"night\":10,\"started\":\"2024-01-10 14:00:00 +0000\",\"at\":1704895200,\"day\":\"20240110\",\"seed\":17,\"args\":[],\"forced\":false,\"visit\":null,\"fines\":null,\"compensation\":null,\"mails\":0,\"ended\":null,\"exit\":null,\"undone\":\"no\"}\n";
const char* const kJsonErr =
      "brackwen: the journal is damaged: brackwen.journal: line 33: its checksum does not hold\n"
      "brackwen: the journal is damaged: brackwen.journal: its last line (42) is no end and nothing stands behind it: it was cut short\n";

TEST(HistoryTest, ARichJournalIsListedByteForByteAsBefore) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  for (const Case& listing : {Case{{"--history"}, kTextOut, kTextErr},
                              Case{{"--history", "--json"}, kJsonOut, kJsonErr}}) {
    SCOPED_TRACE(listing.args.back());
    NightWorld world;
    world.files.WriteFile(kJournalFileName, RichJournal(), kJournalMode);
    EXPECT_EQ(world.Run(listing.args), 0);
    EXPECT_EQ(world.console.out, listing.out);
    EXPECT_EQ(world.console.err, listing.err);
  }
}

}  // namespace
}  // namespace brackwen
