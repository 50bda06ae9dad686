// The built program, run as the operator runs it, in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/scratch_world.h"
#include "support/night_world.h"
#include "support/peak_memory.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;

class BinaryTest : public testing::Test {
 protected:
  void SetUp() override { world_.MakeDirectory("game"); }

  // Runs the program in the scratch directory; returns its exit code.
  int Run(const std::vector<std::string>& args) {
    const test_support::ProcessEnd end = world_.Run(BRACKWEN_BINARY, args);
    out_ = end.out;
    err_ = end.err;
    return end.exitCode;
  }
  std::string Get(const std::string& name) const { return world_.Get(name); }
  // The names of every file and directory under the root, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : world_.Files()) names.push_back(entry.first);
    return names;
  }
  void PutWorld(const Settings& settings) {
    world_.Put("brackwen.cfg", test_support::SettingsFile(settings));
    world_.Put("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Ann", 3),
                                                       test_support::MakePlayer("Bob", 2)}));
    world_.Put("game/lognow.txt", "");
  }

  test_support::ScratchWorld world_{"brackwen-bin"};
  std::string out_;
  std::string err_;
};

// One command line on the built program. The scratch root holds a world
// of its own and a second one in "other/", so a row shows which of the
// two, if any, a night was played in.
struct CommandRow {
  std::vector<std::string> args;
  int exitCode;
  // Where a night wrote its stamp: "" for nowhere (the trees stay byte for
  // byte as they were), "." or "other".
  std::string ranIn;
  std::string errHolds;  // "" for an empty stderr
  std::string outHolds = "";
};

class CommandLineBinaryTest : public testing::TestWithParam<CommandRow> {};

TEST_P(CommandLineBinaryTest, RefusesEveryUnknownOptionBeforeAnythingIsRead) {
  const CommandRow& row = GetParam();
  test_support::ScratchWorld world("brackwen-args");
  for (const std::string dir : {"", "other/"}) {
    world.Put(dir + "brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
    world.Put(dir + "game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Ann", 3)}));
    world.Put(dir + "game/lognow.txt", "");
  }
  const auto before = world.Files();
  const test_support::ProcessEnd end = world.Run(BRACKWEN_BINARY, row.args);
  EXPECT_EQ(end.exitCode, row.exitCode) << end.out << end.err;
  if (row.errHolds.empty()) {
    EXPECT_EQ(end.err, "");
  } else {
    EXPECT_NE(end.err.find(row.errHolds), std::string::npos) << end.err;
  }
  EXPECT_NE(end.out.find(row.outHolds), std::string::npos) << end.out;
  if (row.exitCode == 64) {
    EXPECT_EQ(end.out, "");
    EXPECT_NE(end.err.find("\nTry 'brackwen --help' for more information.\n"), std::string::npos);
  }
  auto after = world.Files();
  if (row.ranIn.empty()) {
    EXPECT_EQ(after, before) << "a file changed";
  } else {
    const std::string stamp = row.ranIn == "." ? "coptime.dat" : row.ranIn + "/coptime.dat";
    EXPECT_EQ(after.count(stamp), 1u) << "no night in " << row.ranIn;
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const auto& entry) {
                              return entry.first.find("coptime.dat") != std::string::npos;
                            }),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineBinaryTest,
    testing::Values(
        CommandRow{{"-x"}, 64, "", "brackwen: unknown option '-x'\n"},
        CommandRow{{"-check"}, 64, "", "unknown option '-c' in '-check'"},
        CommandRow{{"-dry-run", "MAINT"}, 64, "", "unknown option '-d' in '-dry-run'"},
        CommandRow{{"MAINT", "-"}, 64, "", "unknown option '-'"},
        CommandRow{{"-nx"}, 64, "", "unknown option '-x' in '-nx'"},
        CommandRow{{"MAINT", "--dry-rn"}, 64, "", "'--dry-rn'"},
        CommandRow{{"--seed=x"}, 64, "", "'--seed' takes a number"},
        CommandRow{{"-n", "--check"}, 64, "", "exclude each other"},
        CommandRow{{"-C"}, 64, "", "option '-C' needs a directory"},
        CommandRow{{"-C", "nowhere", "--check"}, 64, "", "nowhere"},
        CommandRow{{"--directory=", "MAINT"}, 64, "", "needs a directory"},
        CommandRow{{"-h"}, 0, "", "", "Usage: brackwen"},
        CommandRow{{"/?"}, 0, "", "", "Usage: brackwen"},
        CommandRow{{"--version", "-C", "nowhere"}, 0, "", "", "brackwen 1.90\n"},
        CommandRow{{"-n", "--seed=0", "MAINT"}, 0, "", "", "would visit"},
        CommandRow{{"-nv", "--seed=0"}, 0, "", "", "would visit"},
        CommandRow{{"-C", "other", "-n", "--seed=0"}, 0, "", "", "would visit"},
        CommandRow{{"--check"}, 0, "", "", "Verdict: "},
        CommandRow{{"--seed=0", "--", "-x"}, 0, ".", "", "Working on: Ann"},
        CommandRow{{"-C", "other", "--seed=0"}, 0, "other", "", "Working on: Ann"},
        CommandRow{{"-Cother", "--seed=0"}, 0, "other", "", "Working on: Ann"},
        CommandRow{{"-fC", "other", "--seed=0"}, 0, "other", "", "Working on: Ann"},
        CommandRow{{"--directory=other", "--seed=0"}, 0, "other", "", "Working on: Ann"},
        CommandRow{{"--directory", "game/../other", "--seed=0"}, 0, "other", "",
                   "Working on: Ann"}));

TEST_F(BinaryTest, AMissingSettingsFileSaysWhereItLookedAndSuggestsMinusC) {
  world_.Put("world/brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  EXPECT_EQ(Run({"MAINT"}), 2);
  EXPECT_EQ(out_.rfind("Runtime error 002 at ", 0), 0u) << out_;
  EXPECT_EQ(err_, "brackwen: no brackwen.cfg in " + fs::canonical(world_.root()).string() +
                      "; run brackwen in the directory that holds it, or name that "
                      "directory with -C DIR\n");
}

TEST_F(BinaryTest, VisitNightWritesTheFilesByteForByte) {
  PutWorld(test_support::QuietVisitSettings());
  ASSERT_EQ(Run({"--seed=0", "MAINT"}), 0) << out_ << err_;
  EXPECT_EQ(Get("game/lognow.txt"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
  const std::string players = Get("game/player.dat");
  ASSERT_EQ(players.size(), 3u * 236);
  EXPECT_EQ(players.substr(0, 2 * 236),
            test_support::PlayerFile({test_support::MakePlayer("Ann", 3), test_support::MakePlayer("Bob", 2)}));
  // No temporary file is left beside the player file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"brackwen.cfg", "brackwen.journal", "brackwen.lock", "coptime.dat", "game",
                                               "game/lognow.txt", "game/player.dat", "marry.dat"}));
  // Not a terminal: plain lines, no escape sequences.
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  EXPECT_NE(out_.find("Working on: Bob\n"), std::string::npos);
  EXPECT_EQ(Run({"--seed=0", "MAINT"}), 0);
  EXPECT_EQ(out_.rfind("You've already run maintenance today!\n", 0), 0u);
}

// Runs the program in `dir` with its standard output a pipe whose reader
// has already gone, as after "| head" has read its line; SIGPIPE as the
// shell leaves it. Returns the exit code; standard error goes to `err`.
int RunIntoClosedPipe(const fs::path& dir, const std::vector<std::string>& args,
                      std::string* err) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  const std::string errPath = dir.string() + ".pipe-err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::chdir(dir.c_str()) != 0 || errFd < 0) ::_exit(126);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(BRACKWEN_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(BRACKWEN_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(errPath, std::ios::binary);
  err->assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(errPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(BinaryTest, ALostOutputNeverStopsANightOrAnUndo) {
  PutWorld(test_support::QuietVisitSettings());
  const std::string before = Get("game/player.dat");
  const std::string lost =
      "brackwen: standard output could not be written (Broken pipe); what it had to say "
      "was lost\n";
  std::string err;
  // The night goes on to its end: the player file written back, no
  // temporary left, the journal's night ended.
  ASSERT_EQ(RunIntoClosedPipe(world_.root(), {"--seed=0", "MAINT"}, &err), 0) << err;
  const std::string log = test_support::ScratchWorld::TakeLogLines(&err);
  EXPECT_EQ(err, lost);
  EXPECT_NE(log.find(" night ended written-back, exit 0: visit"), std::string::npos) << log;
  EXPECT_EQ(Get("game/player.dat").size(), 3u * 236);
  EXPECT_EQ(Get("game/player.dat.brackwen-new"), "<missing>");
  EXPECT_EQ(Run({"--history"}), 0);
  EXPECT_NE(out_.find("ended written-back (exit 0)"), std::string::npos) << out_;
  // So does the undo: the night is taken back whole.
  ASSERT_EQ(RunIntoClosedPipe(world_.root(), {"--undo"}, &err), 0) << err;
  test_support::ScratchWorld::TakeIdentityLine(&err);
  EXPECT_EQ(err, lost);
  EXPECT_EQ(Get("game/player.dat"), before);
  EXPECT_EQ(Get("game/lognow.txt"), "");
}

TEST_F(BinaryTest, ACommandThatOnlyPrintsFailsWhenItsTextIsLost) {
  PutWorld(test_support::QuietVisitSettings());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"--check"}, {"--history"}, {"-n", "--seed=0"},
           {"--undo", "-n"}}) {
    std::string err;
    EXPECT_EQ(RunIntoClosedPipe(world_.root(), args, &err), 74) << args.front();
    EXPECT_NE(err.find("standard output could not be written (Broken pipe)"),
              std::string::npos) << args.front() << ": " << err;
  }
  const test_support::ProcessEnd full =
      world_.Run("/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", BRACKWEN_BINARY});
  EXPECT_EQ(full.exitCode, 74);
  EXPECT_NE(full.err.find("(No space left on device)"), std::string::npos) << full.err;
  // Nothing was played by any of them.
  EXPECT_EQ(Get("coptime.dat"), "<missing>");
}

// From cron or a service, every night leaves one dated line on standard
// error, so that a week of nights can be told apart.
TEST_F(BinaryTest, EveryNightLeavesOneDatedLineForTheLog) {
  PutWorld(test_support::QuietVisitSettings());
  const std::regex dated(
      "brackwen: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} night ended "
      "(.*)\n");
  std::smatch found;
  const test_support::ProcessEnd night =
      world_.Run("/bin/sh", {"-c", "TZ=UTC0 exec \"$0\" --seed=0 MAINT", BRACKWEN_BINARY});
  ASSERT_TRUE(std::regex_match(night.log, found, dated)) << night.log;
  EXPECT_EQ(found[1].str(),
            "written-back, exit 0: visit, fines 0 from 0 players, compensation 0 to 0 "
            "players, mail to 0 players");
  EXPECT_NE(night.log.find(" +0000 night"), std::string::npos) << night.log;
  const test_support::ProcessEnd again = world_.Run(BRACKWEN_BINARY, {"--seed=0", "MAINT"});
  ASSERT_TRUE(std::regex_match(again.log, found, dated)) << again.log;
  EXPECT_EQ(found[1].str(), "already-run, exit 0");
  // The previews and the undo leave none: they are no night.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--check"}, {"-n"}, {"--history"}, {"--undo", "-n"}}) {
    EXPECT_EQ(world_.Run(BRACKWEN_BINARY, args).log, "") << args.front();
  }
}

TEST_F(BinaryTest, QuietLeavesOutTheTitleBlockAndTheProgressButNotTheEnds) {
  PutWorld(test_support::QuietVisitSettings());
  ASSERT_EQ(Run({"-q", "--seed=0", "MAINT"}), 0) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Get("game/player.dat").size(), 3u * 236);
  EXPECT_EQ(Run({"--quiet", "--seed=0", "MAINT"}), 0);
  EXPECT_EQ(out_, "You've already run maintenance today!\nTo run it again (today) delete "
                  "\"COPTIME.DAT\"\n");
  // Without it, the same night shows its title block and progress.
  world_.Remove("coptime.dat");
  ASSERT_EQ(Run({"--seed=0", "-f", "MAINT"}), 0);
  EXPECT_NE(out_.find("Working on: Bob\n"), std::string::npos) << out_;
}

TEST_F(BinaryTest, RuntimeErrorReportIsOneLineAndItsNumberIsTheExitCode) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(out_.size(), std::string("Runtime error 002 at 0000:0000.\n").size());
  EXPECT_EQ(out_.rfind("Runtime error 002 at ", 0), 0u);
  EXPECT_NE(err_.find("brackwen.cfg"), std::string::npos);
  EXPECT_NE(Get("coptime.dat").find("\r\nstarted\r\n"), std::string::npos);  // the stamp was written first
}

TEST_F(BinaryTest, PermissionBitsOfThePlayerFileSurviveTheWriteBack) {
  PutWorld(test_support::QuietVisitSettings());
  fs::permissions(world_.Path("game/player.dat"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run({"--seed=0"}), 0) << out_ << err_;
  EXPECT_EQ(fs::status(world_.Path("game/player.dat")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(BinaryTest, GameFilesAreFoundUnderUpperCaseNames) {
  PutWorld(test_support::QuietVisitSettings());
  fs::rename(world_.Path("game/player.dat"), world_.Path("game/PLAYER.DAT"));
  fs::rename(world_.Path("game/lognow.txt"), world_.Path("game/LOGNOW.TXT"));
  ASSERT_EQ(Run({"--seed=0"}), 0) << out_ << err_;
  EXPECT_EQ(Get("game/PLAYER.DAT").size(), 3u * 236);
  EXPECT_EQ(Get("game/LOGNOW.TXT"),
            test_support::NewsEntry("`0  The Police `2visited the town today."));
  EXPECT_EQ(Get("game/player.dat"), "<missing>");
}

// On the real disk, as root: a replaced file keeps the game's owner, group
// and mode; a file the night makes in the game's directory takes the
// player file's group and permission bits, whatever the umask.
TEST_F(BinaryTest, AReplacedFileKeepsItsOwnerAndANewOneTakesThePlayerFilesGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "not root: only root may hand files to the game's user "
                    "(CI runs the suite as root)";
  }
  Settings settings = test_support::QuietVisitSettings();
  settings.shopRaidOdds = 1;  // a compensation mail to every player
  settings.compensationRate = 1;
  settings.arrestOdds = 1;
  settings.jailTermMax = 2;
  PutWorld(settings);
  const uid_t gameUser = 4321;
  const gid_t gameGroup = 4322;
  for (const char* name : {"game/player.dat", "game/lognow.txt"}) {
    ASSERT_EQ(::chown(world_.Path(name).c_str(), gameUser, gameGroup), 0);
    ASSERT_EQ(::chmod(world_.Path(name).c_str(), 0660), 0);
  }
  const test_support::ProcessEnd end =
      world_.Run("/bin/sh", {"-c", "umask 077 && exec \"$0\" --seed=0", BRACKWEN_BINARY});
  ASSERT_EQ(end.exitCode, 0) << end.out << end.err;
  struct stat info {};
  ASSERT_EQ(::stat(world_.Path("game/player.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, gameUser);
  EXPECT_EQ(info.st_gid, gameGroup);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  for (const char* made : {"game/mail0.dat", "game/marrage.dat"}) {
    SCOPED_TRACE(made);
    ASSERT_EQ(::stat(world_.Path(made).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, gameGroup);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
  }
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// The peak memory of one run of the built program, in KB.
long PeakOfRun(const test_support::ScratchWorld& world, const std::vector<std::string>& args,
               int* exitCode) {
  return test_support::PeakOfRun(world, BRACKWEN_BINARY, args, exitCode);
}

// A player file of 10^6 records and a 100 MB marrage.dat (both sparse, as
// the game's user could make them) cost --check and the night no more
// memory than a world of two players does.
TEST(BoundedReadingTest, NoGameFilesSizeMakesTheCheckOrTheNightGrow) {
  test_support::ScratchWorld world("brackwen-huge");
  world.Put("brackwen.cfg", test_support::SettingsFile(test_support::QuietVisitSettings()));
  world.Put("game/player.dat", test_support::PlayerFile({test_support::MakePlayer("Ann", 3),
                                                        test_support::MakePlayer("Bob", 2)}));
  world.Put("game/lognow.txt", "");
  int code = -1;
  const long small = PeakOfRun(world, {"--check"}, &code);
  ASSERT_EQ(code, 0);
  ASSERT_GT(small, 0);
  constexpr long kSlackKb = 4096;
  struct Row {
    const char* file;
    std::uintmax_t size;
    std::vector<std::string> args;
    int exitCode;
  };
  for (const Row& row : std::vector<Row>{
           {"game/player.dat", 236000000u, {"--check"}, 78},
           {"game/player.dat", 236000000u, {"--seed=0"}, 1},
           {"game/marrage.dat", 100000000u, {"--check"}, 78},
           {"game/marrage.dat", 100000000u, {"--seed=0"}, 106}}) {
    SCOPED_TRACE(std::string(row.file) + " " + row.args[0]);
    const std::string kept = world.Get(row.file);
    if (kept == "<missing>") world.Put(row.file, "-1\r\n");
    std::filesystem::resize_file(world.Path(row.file), row.size);
    world.Remove("coptime.dat");
    const long peak = PeakOfRun(world, row.args, &code);
    EXPECT_EQ(code, row.exitCode);
    EXPECT_LT(peak, small + kSlackKb) << "peak " << peak << " KB, a small world's " << small;
    if (kept == "<missing>") {
      world.Remove(row.file);
    } else {
      world.Put(row.file, kept);
    }
  }
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// Whatever stands at brackwen.lock, --check ends with one of its own codes
// and a verdict: a night would end there with error 5, so it would fail.
TEST_F(BinaryTest, ACheckOverALockThatIsNoFileGivesAFailingVerdict) {
  PutWorld(test_support::QuietVisitSettings());
  const std::string lock = world_.Path("brackwen.lock").string();
  struct Special {
    const char* name;
    std::function<bool()> make;
  };
  const std::vector<Special> specials = {
      {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600) == 0; }},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, lock.c_str(), sizeof address.sun_path - 1);
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       }},
      // As root: the null device's numbers.
      {"a device", [&] { return ::mknod(lock.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"a directory", [&] { return ::mkdir(lock.c_str(), 0700) == 0; }},
  };
  for (const Special& special : specials) {
    SCOPED_TRACE(special.name);
    fs::remove_all(lock);
    if (!special.make()) {
      std::printf("%s could not be made at brackwen.lock: not tried\n", special.name);
      continue;
    }
    EXPECT_EQ(Run({"--check"}), 78) << out_ << err_;
    EXPECT_NE(out_.find("Verdict: the night would fail: "), std::string::npos) << out_;
    EXPECT_NE(err_.find("brackwen.lock"), std::string::npos) << err_;
    EXPECT_EQ(Get("coptime.dat"), "<missing>");
  }
  fs::remove_all(lock);
}

}  // namespace
}  // namespace brackwen
