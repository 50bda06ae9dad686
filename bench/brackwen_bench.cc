// Times a whole visit night of the real program against grep over the same
// news, and measures its peak memory as the news grows. Builds its own
// worlds in a scratch directory; see bench/README.md.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_platform.h"
#include "police/minor_search.h"
#include "messages/news_blocks.h"
#include "roster/player_record.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTopLevel = 60;
constexpr std::uint8_t kMinorLevelGap = 10;
// Only these few beat a minor outright; everybody else fights his equals
// or in self defense. Names inside names (Bob in Bobby) convict many more,
// as the rule has it, but the holding record is never named and so keeps
// the search going to the end of the news.
constexpr std::size_t kBullies = 15;

struct Options {
  std::string program = BRACKWEN_PROGRAM;
  fs::path dir;
  bool keep = false;
  int runs = 5;
  std::uint64_t logMegabytes = 20;
  std::uint64_t bigLogMegabytes = 200;
};

// Names that run into each other, as players choose them.
std::vector<std::string> OverlappingNames(std::size_t count) {
  const char* const stems[] = {"Bob", "Al",  "Ann", "Tim", "Jo",  "Max",
                               "Eve", "Sam", "Lee", "Kim", "Ed",  "Di",
                               "Ros", "Ben", "Liz", "Ian", "Mo",  "Ty",
                               "Rob", "Ada"};
  const char* const endings[] = {"",     "by",   "bie", "o",    "ina",
                                 "son",  "bert", "an",  " Jr",  "the Bold",
                                 "ster", "ella"};
  std::vector<std::string> names;
  for (const char* ending : endings) {
    for (const char* stem : stems) {
      if (names.size() == count) return names;
      names.push_back(std::string(stem) + ending);
    }
  }
  return names;
}

struct Player {
  std::string name;
  std::int16_t level;
};

std::vector<Player> MakePlayers(std::size_t count, std::mt19937& random) {
  std::vector<Player> players;
  for (const std::string& name : OverlappingNames(count)) {
    players.push_back(
        {name, static_cast<std::int16_t>(1 + random() % kTopLevel)});
  }
  for (std::size_t i = 0; i < kBullies; ++i) {
    players[i * 7 % count].level = static_cast<std::int16_t>(kTopLevel - i);
  }
  // A minor of the holding record, which the news never names: the search
  // can never be done with it early, however few the players.
  players[1].level = 1;
  return players;
}

void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
}

// The players plus a holding record, so the roster needs no slot of its own.
std::string PlayerFile(const std::vector<Player>& players) {
  std::string bytes;
  auto add = [&](const brackwen::PlayerRecord& record) {
    bytes.append(reinterpret_cast<const char*>(record.bytes().data()),
                 record.bytes().size());
  };
  for (std::size_t i = 0; i < players.size(); ++i) {
    brackwen::PlayerRecord record;
    record.SetName(players[i].name);
    record.SetLevel(players[i].level);
    // A few over each limit, as on a real night.
    record.SetHitPoints(static_cast<std::int16_t>(100 + i * 37 % 900));
    record.SetGold(static_cast<std::int32_t>(1000 + i * 997 % 90000));
    record.SetExperience(static_cast<std::int32_t>(i * 12345));
    record.SetDefense(static_cast<std::int16_t>(i * 11 % 40));
    record.SetStrength(static_cast<std::int16_t>(i * 13 % 50));
    add(record);
  }
  brackwen::PlayerRecord holding;
  holding.SetName("Rehab");
  holding.SetLevel(12);
  add(holding);
  return bytes;
}

std::string Settings() {
  const std::string gap = std::to_string(kMinorLevelGap);
  const char* const lines[] = {
      "1",       // visitOdds: every night a visit
      "game/",   // gameDir
      "0",       // innRaidOdds
      "950",     // hitLimit
      "250000",  // cashLimit
      "1800000", // experienceLimit
      "38",      // defenseLimit
      "48",      // strengthLimit
      gap.c_str(),  // minorLevelGap
      "100",     // assaultFineRate
      "1",       // shopRaidOdds
      "1",       // compensationRate
      "0",       // arrestOdds
      "5",       // jailTermMax
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// News of many nights: fights between players of about one level, now and
// then a bully beating a minor, fights in self defense between anyone, and
// town gossip that names nobody.
void WriteScanLog(const fs::path& path, const std::vector<Player>& players,
                  std::uint64_t bytes, std::mt19937& random) {
  const char* const places[] = {"the Inn", "the Weapon shop", "the gate",
                                "the old mill", "the Armor shop", "the docks"};
  const char* const gossip[] = {
      "`0  A wagon of turnips overturned on the market square.",
      "`0  The bells of the chapel rang at noon, as they always do.",
      "`0  A stranger in a grey cloak was seen on the north road.",
      "`0  Prices at the market went up again this week, folk say."};
  std::vector<std::size_t> bullies;
  for (std::size_t i = 0; i < kBullies; ++i) bullies.push_back(i * 7 % players.size());
  auto anyone = [&]() -> const Player& { return players[random() % players.size()]; };
  // Somebody whose level is (or is not) more than the gap below `level`.
  auto opponent = [&](int level, bool minor) -> const Player& {
    for (;;) {
      const Player& other = anyone();
      if ((other.level < level - kMinorLevelGap) == minor &&
          (minor || other.level <= level + kMinorLevelGap)) {
        return other;
      }
    }
  };
  auto fight = [&](const Player& a, const Player& b, const char* how) {
    return "`2  " + a.name + " `0" + how + " `2" + b.name + " `0near " +
           places[random() % 6] + "!\r\n";
  };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string buffer;
  std::uint64_t written = 0;
  while (written < bytes) {
    buffer.clear();
    while (buffer.size() < (1u << 20)) {
      const unsigned kind = random() % 1000;
      if (kind < 2) {
        const Player& bully = players[bullies[random() % bullies.size()]];
        buffer += fight(bully, opponent(bully.level, true), "beat up");
      } else if (kind < 450) {
        const Player& a = anyone();
        buffer += fight(a, opponent(a.level, false), "attacked");
      } else if (kind < 550) {
        buffer += "`2  " + anyone().name + " `0hit `2" + anyone().name +
                  " `0in self defense.\r\n";
      } else {
        buffer += std::string(gossip[random() % 4]) + "\r\n";
      }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    written += buffer.size();
  }
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
}

struct World {
  fs::path dir;
  std::string pristinePlayers;
};

World MakeWorld(const fs::path& dir, const std::vector<Player>& players,
                const fs::path& scanLog) {
  fs::create_directories(dir / "game");
  WriteFile(dir / "brackwen.cfg", Settings());
  World world{dir, PlayerFile(players)};
  // Without MAINT the police search yesterday's news, logold.txt.
  fs::remove(dir / "game" / "logold.txt");
  fs::create_symlink(fs::absolute(scanLog), dir / "game" / "logold.txt");
  return world;
}

// Puts the world back as it was before a night.
void ResetWorld(const World& world) {
  const fs::path game = world.dir / "game";
  for (const auto& entry : fs::directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mail", 0) == 0 || name.find(".brackwen-") != std::string::npos) {
      fs::remove(entry.path());
    }
  }
  fs::remove(world.dir / "coptime.dat");
  fs::remove(world.dir / "marry.dat");
  WriteFile(game / "player.dat", world.pristinePlayers);
  WriteFile(game / "lognow.txt", "");
}

// This process's resident memory now, in kilobytes. A child's peak as the
// kernel reports it counts what it shared with us when it was forked, so
// this is the floor under every peak measured here.
long OwnResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct ChildRun {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time: steadier on a busy machine
  long maxRssKilobytes = 0;  // as the kernel reports it: an upper bound
  long ownPeakKilobytes = 0;  // the program's own high-water mark, watched
  int exitCode = -1;
  std::string output;
};

// The high-water mark of a process once it runs `program`, 0 before.
long WatchedPeak(pid_t pid, const std::string& program) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool running = false;
  while (std::getline(status, line)) {
    if (line.rfind("Name:", 0) == 0) {
      running = line.find(program.substr(0, 15)) != std::string::npos &&
                line.find("_bench") == std::string::npos;
    } else if (running && line.rfind("VmHWM:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return 0;
}

// Runs a program in `dir`, its standard output captured to a file; the
// time is the wall time from fork to reaping. With `watchPeak` the
// program's own memory is looked at every half millisecond, which costs a
// little time, so timed runs do not watch.
ChildRun RunChild(const fs::path& dir, const std::vector<std::string>& argv,
                  bool watchPeak = false) {
  std::fflush(stdout);  // or the child writes out our buffer again
  const fs::path outPath = dir / "child.out";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ChildRun run;
  if (watchPeak) {
    const std::string program = fs::path(argv[0]).filename().string();
    while (wait4(pid, &status, WNOHANG, &usage) != pid) {
      run.ownPeakKilobytes = std::max(run.ownPeakKilobytes, WatchedPeak(pid, program));
      usleep(500);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssKilobytes = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(outPath);
  return run;
}

ChildRun RunNight(const Options& options, const World& world,
                  bool watchPeak = false) {
  ResetWorld(world);
  ChildRun run = RunChild(world.dir, {options.program, "--seed=0"}, watchPeak);
  if (run.exitCode != 0) {
    std::cerr << "the night in " << world.dir << " ended with "
              << run.exitCode << ":\n" << run.output;
    std::exit(2);
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Mail files holding `text`, to show what the night did.
int CountMailWith(const fs::path& dir, std::string_view text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("mail", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string mail{std::istreambuf_iterator<char>(in), {}};
    if (mail.find(text) != std::string::npos) ++count;
  }
  return count;
}

bool Report(const char* what, double value, double target, const char* unit,
            bool below) {
  const bool met = below ? value < target : value <= target;
  std::printf("  %-44s %10.3f %-4s (target %s %.3g) %s\n", what, value, unit,
              below ? "<" : "<=", target, met ? "met" : "MISSED");
  return met;
}

// The assault search by itself, in this process: the players' names and
// levels against the news, as the night's check does it, without the mail.
double SearchSeconds(const std::vector<Player>& players, const fs::path& log) {
  std::vector<brackwen::NamedLevel> records;
  for (const Player& p : players) records.push_back({p.name, p.level});
  records.push_back({"Rehab", 12});
  const auto start = std::chrono::steady_clock::now();
  brackwen::PosixFileSystem files;
  std::unique_ptr<brackwen::File> file;
  if (!files.Open(log.string(), brackwen::OpenMode::kRead, &file).ok()) {
    std::cerr << "cannot open " << log << "\n";
    std::exit(2);
  }
  brackwen::MinorSearch search(records, kMinorLevelGap, records);
  brackwen::NewsBlocks blocks(*file, brackwen::Site{});
  std::string_view block;
  while (blocks.Next(&block) && search.TestBlock(block)) {
  }
  if (!search.AllFound()) blocks.Drain();
  file->Close();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Exact to the nanosecond, where getrusage may count in clock ticks.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The least file work a night's mail needs, done by hand in this process:
// `entries` mail files created and written (the compensation letter), then
// `notices` of them opened, their tail read, a notice appended and closed.
// The files are taken away first, untimed, as before each night.
double MailFloorCpuSeconds(const fs::path& dir, std::size_t entries,
                           std::size_t notices) {
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  const std::string letter(205, 'L');
  const std::string notice(103, 'N');
  char tail[128];
  auto name = [&](std::size_t i) {
    return (dir / ("mail" + std::to_string(i) + ".dat")).string();
  };
  const double start = ThreadCpuSeconds();
  for (std::size_t i = 0; i < entries; ++i) {
    const int fd = open(name(i).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, letter.data(), letter.size()) < 0) std::exit(2);
    close(fd);
  }
  for (std::size_t i = 0; i < notices; ++i) {
    const int fd = open(name(i % entries).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || pread(fd, tail, sizeof tail, 77) < 0 ||
        pwrite(fd, notice.data(), notice.size(), 205) < 0) {
      std::exit(2);
    }
    close(fd);
  }
  return ThreadCpuSeconds() - start;
}

// The program's own peak is judged; the kernel's figure for the child,
// which counts this bench's pages shared at the fork, is shown beside it.
bool ReportPeak(const char* what, const ChildRun& run) {
  const std::string label = std::string("peak memory, ") + what;
  const bool met = Report(label.c_str(), run.ownPeakKilobytes / 1024.0, 16, "MB", true);
  std::printf("  %-44s %10.3f MB   (the kernel's figure; this bench holds %.1f MB)\n",
              "", run.maxRssKilobytes / 1024.0, OwnResidentKilobytes() / 1024.0);
  return met;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view key) -> const char* {
      return arg.rfind(key, 0) == 0 ? argv[i] + key.size() : nullptr;
    };
    if (const char* v = value("--program=")) {
      options.program = v;
    } else if (const char* v = value("--dir=")) {
      options.dir = v;
    } else if (const char* v = value("--runs=")) {
      options.runs = std::max(1, std::atoi(v));
    } else if (const char* v = value("--log-mb=")) {
      options.logMegabytes = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--big-log-mb=")) {
      options.bigLogMegabytes = std::strtoull(v, nullptr, 10);
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::cerr << "usage: brackwen_bench [--program=PATH] [--dir=DIR] "
                   "[--runs=N] [--log-mb=N] [--big-log-mb=N] [--keep]\n";
      std::exit(2);
    }
  }
  if (options.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "brackwen-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    options.dir = pattern;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  fs::create_directories(options.dir);
  std::mt19937 random(1990);
  const std::vector<Player> everyone = MakePlayers(149, random);
  const std::vector<Player> few(everyone.begin(), everyone.begin() + 14);

  std::printf("brackwen bench in %s (program %s)\n", options.dir.c_str(),
              options.program.c_str());
  const fs::path log = options.dir / "news-20.txt";
  WriteScanLog(log, everyone, options.logMegabytes << 20, random);
  std::string names;
  for (const Player& p : everyone) names += p.name + "\n";
  names += "Rehab\n";
  WriteFile(options.dir / "names.txt", names);

  const World many = MakeWorld(options.dir / "night-150", everyone, log);
  const World some = MakeWorld(options.dir / "night-15", few, log);
  // The same night over empty news: what the night costs besides the search.
  WriteFile(options.dir / "news-empty.txt", "");
  const World quiet = MakeWorld(options.dir / "night-150-no-news", everyone,
                                options.dir / "news-empty.txt");
  const World quietSome = MakeWorld(options.dir / "night-15-no-news", few,
                                    options.dir / "news-empty.txt");

  // Side by side, turn about, so that a busy moment of the machine hits
  // all alike.
  struct Series {
    std::vector<double> wall, cpu;
    void Add(const ChildRun& run) {
      wall.push_back(run.seconds);
      cpu.push_back(run.cpuSeconds);
    }
  } nightMany, nightSome, nightQuiet, nightQuietSome, grepRuns;
  std::vector<double> searchMany, searchSome;
  std::string grepCount;
  for (int run = 0; run < options.runs; ++run) {
    const ChildRun a = RunNight(options, many);
    nightMany.Add(a);
    nightSome.Add(RunNight(options, some));
    nightQuiet.Add(RunNight(options, quiet));
    nightQuietSome.Add(RunNight(options, quietSome));
    const ChildRun g = RunChild(options.dir, {"grep", "-c", "-F", "-f",
                                              "names.txt", log.string()});
    grepRuns.Add(g);
    grepCount = g.output;
    searchMany.push_back(SearchSeconds(everyone, log));
    searchSome.push_back(SearchSeconds(few, log));
  }
  grepCount.erase(grepCount.find_last_not_of('\n') + 1);
  // The last night is left in place: count what it did. It is watched for
  // its peak memory.
  const ChildRun watched = RunNight(options, many, true);
  std::printf("news of %llu MB; %d runs each; medians (cpu = user + system):\n",
              static_cast<unsigned long long>(fs::file_size(log) >> 20),
              options.runs);
  auto line = [](const char* what, const Series& s, const std::string& note) {
    std::printf("  %-28s %7.3f s cpu %7.3f s wall  %s\n", what, Median(s.cpu),
                Median(s.wall), note.c_str());
  };
  line("night, 150 players", nightMany,
       "(" + std::to_string(CountMailWith(many.dir / "game", "GUILTY")) +
           " fined for assault, " +
           std::to_string(CountMailWith(many.dir / "game", "Clause.")) +
           " for a limit)");
  line("night, 15 players", nightSome, "");
  line("night, 150, empty news", nightQuiet, "(all but the search)");
  line("night, 15, empty news", nightQuietSome, "(all but the search)");
  line("grep -c -F -f names.txt", grepRuns, "(" + grepCount + " lines)");
  std::printf("  assault search alone, in this process: %.3f s for 150 players, "
              "%.3f s for 15 (wall)\n",
              Median(searchMany), Median(searchSome));
  std::printf("  search(150) / grep %.2f, search(150) / search(15) %.2f\n",
              Median(searchMany) / Median(grepRuns.wall),
              Median(searchMany) / Median(searchSome));

  bool met = true;
  met &= Report("night(150) / grep, cpu",
                Median(nightMany.cpu) / Median(grepRuns.cpu), 1.0, "", false);
  met &= Report("night(150) / night(15), cpu",
                Median(nightMany.cpu) / Median(nightSome.cpu), 1.3, "", false);
  met &= ReportPeak("20 MB news", watched);

  // Why the second ratio cannot follow the search alone: the mail the
  // extra players get costs the kernel its own time, whatever the search.
  // The night of 15 is left as its last run made it: count its notices.
  auto notices = [](const World& world) {
    const fs::path game = world.dir / "game";
    return static_cast<std::size_t>(CountMailWith(game, "GUILTY") +
                                    CountMailWith(game, "Clause."));
  };
  const std::size_t noticesMany = notices(many);
  const std::size_t noticesSome = notices(some);
  std::vector<double> floorMany, floorSome;
  for (int run = 0; run < options.runs; ++run) {
    floorMany.push_back(MailFloorCpuSeconds(options.dir / "floor", everyone.size() + 1,
                                            noticesMany));
    floorSome.push_back(MailFloorCpuSeconds(options.dir / "floor", few.size() + 1,
                                            noticesSome));
  }
  const double extraMail = Median(floorMany) - Median(floorSome);
  std::printf("  the mail's file work alone, by hand in this process: %.2f ms cpu "
              "for 150 entries (%zu notices), %.2f ms for 15 (%zu)\n",
              Median(floorMany) * 1e3, noticesMany, Median(floorSome) * 1e3,
              noticesSome);
  std::printf("  so night(150) / night(15) cannot be below (night(15) + %.2f ms) / "
              "night(15) = %.3f, even if the search cost nothing more\n",
              extraMail * 1e3,
              (Median(nightSome.cpu) + extraMail) / Median(nightSome.cpu));

  if (options.bigLogMegabytes > 0) {
    const fs::path bigLog = options.dir / "news-big.txt";
    WriteScanLog(bigLog, everyone, options.bigLogMegabytes << 20, random);
    const World big = MakeWorld(options.dir / "night-big", everyone, bigLog);
    const ChildRun b = RunNight(options, big, true);
    std::printf("  night, 150 players, %llu MB news: %.3f s\n",
                static_cast<unsigned long long>(fs::file_size(bigLog) >> 20),
                b.seconds);
    met &= ReportPeak("big news", b);
  }

  if (!options.keep) fs::remove_all(options.dir);
  return met ? 0 : 1;
}
