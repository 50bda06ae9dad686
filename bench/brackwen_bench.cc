// Times a whole visit night of the real program against grep over the same
// news, sets 150 players against 15 over a big news file, and measures the
// program's peak memory as the news grows. Builds its own worlds in a
// scratch directory; see bench/README.md.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/child_runner.h"
#include "bench/figures.h"
#include "bench/in_process.h"
#include "bench/worlds.h"

namespace fs = std::filesystem;
using namespace brackwen::bench;

namespace {

constexpr double kGrepTarget = 1.0;   // night(150) / grep, on the news of --log-mb
constexpr double kRatioTarget = 1.3;  // night(150) / night(15), on the big news
// The nested world against the build it replaces, paired run by run; the
// margin is the spread of medians on a shared machine.
constexpr double kBaselineTarget = 1.05;
// What the night's safety may cost, against the build from before the
// night was worked out whole, journaled once and then applied.
constexpr double kSafetyTarget = 1.2;
constexpr std::uint64_t kSmallNewsBytes = 64 << 10;

struct Options {
  std::string program = BRACKWEN_PROGRAM;
  std::string baseline;
  std::string beforeSafety;
  fs::path dir;
  bool keep = false;
  int runs = 7;
  std::uint64_t logMegabytes = 20;
  std::uint64_t bigLogMegabytes = 200;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view key) -> const char* {
      return arg.rfind(key, 0) == 0 ? argv[i] + key.size() : nullptr;
    };
    if (const char* v = value("--program=")) {
      options.program = v;
    } else if (const char* v = value("--baseline=")) {
      options.baseline = v;
    } else if (const char* v = value("--before-safety=")) {
      options.beforeSafety = v;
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
      std::cerr << "usage: brackwen_bench [--program=PATH] [--baseline=PATH] [--before-safety=PATH] "
                   "[--dir=DIR] "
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

// The same news for all players and for the first few of them.
struct Pair {
  World many, some;
};

Pair MakePair(const fs::path& dir, const std::string& name, const std::vector<Player>& everyone,
              const std::vector<Player>& few, const fs::path& news) {
  return {MakeWorld(dir / ("night-150" + name), everyone, news),
          MakeWorld(dir / ("night-15" + name), few, news)};
}

std::string MegabytesOf(const fs::path& news) {
  return std::to_string(fs::file_size(news) >> 20) + " MB news";
}

void Line(const char* what, const Series& s, const std::string& note) {
  std::printf("  %-28s %7.3f s cpu %7.3f s wall  %s\n", what, Median(s.cpu),
              Median(s.wall), note.c_str());
}

std::string Fined(const World& world) {
  return "(" + std::to_string(CountMailWith(world, "GUILTY")) + " fined for assault, " +
         std::to_string(CountMailWith(world, "Clause.")) + " for a limit)";
}

// What the extra players' mail costs the kernel by itself, whatever the
// search: the night of 150 does all the night of 15 does, plus that. Both
// worlds are left as their last night made them, to count its notices.
double ExtraMailCpuSeconds(const Options& options, const Pair& pair,
                           std::size_t manyEntries, std::size_t someEntries) {
  const std::size_t noticesMany = CountNotices(pair.many);
  const std::size_t noticesSome = CountNotices(pair.some);
  std::vector<double> floorMany, floorSome;
  for (int run = 0; run < options.runs; ++run) {
    floorMany.push_back(MailFloorCpuSeconds(options.dir / "floor", manyEntries, noticesMany));
    floorSome.push_back(MailFloorCpuSeconds(options.dir / "floor", someEntries, noticesSome));
  }
  std::printf("  the mail's file work alone, by hand in this process: %.2f ms cpu "
              "for 150 entries (%zu notices), %.2f ms for 15 (%zu)\n",
              Median(floorMany) * 1e3, noticesMany, Median(floorSome) * 1e3, noticesSome);
  return Median(floorMany) - Median(floorSome);
}

void ShowLowestRatio(const Series& some, double extraMail) {
  std::printf("  so night(150) / night(15) cannot be below (night(15) + %.2f ms) / "
              "night(15) = %.3f here, even if the search cost nothing more\n",
              extraMail * 1e3, (Median(some.cpu) + extraMail) / Median(some.cpu));
}

// A world of players with the news the nights read.
struct Kind {
  const char* name;
  std::vector<Player> everyone, few;
};

Kind MakeKind(const char* name, std::vector<Player> everyone) {
  std::vector<Player> few(everyone.begin(), everyone.begin() + 14);
  return {name, std::move(everyone), std::move(few)};
}

// CPU and wall time of the one series against the other, run by run
// (the two were taken turn about), both judged.
bool ReportRatio(const std::string& what, const Series& a, const Series& b, double target) {
  bool met = Report((what + ", cpu").c_str(), MedianOfPairs(a.cpu, b.cpu), target, "", false);
  met &= Report((what + ", wall").c_str(), MedianOfPairs(a.wall, b.wall), target, "", false);
  return met;
}

// The nights of a world against grep over the news of --log-mb, and what
// the night costs besides the search (the same world over empty news).
// The usual world is judged against grep; the nested one against the
// build it replaces when --baseline names one (else against grep too).
bool MeasureAgainstGrep(const Options& options, const Kind& kind, bool usual,
                        std::mt19937& random) {
  const std::string tag = std::string("-") + kind.name;
  const fs::path news = options.dir / ("news-20" + tag + ".txt");
  WriteNews(news, kind.everyone, options.logMegabytes << 20, random);
  const fs::path names = options.dir / ("names" + tag + ".txt");
  WriteNames(names, kind.everyone);
  const Pair full = MakePair(options.dir, tag, kind.everyone, kind.few, news);
  WriteFile(options.dir / "news-empty.txt", "");
  const Pair quiet = MakePair(options.dir, tag + "-no-news", kind.everyone, kind.few,
                              options.dir / "news-empty.txt");
  const bool againstBaseline = !usual && !options.baseline.empty();

  // Side by side, turn about, so that a busy moment of the machine hits
  // all alike.
  Series nightMany, nightSome, nightQuiet, nightQuietSome, grepRuns, baselineRuns;
  std::vector<double> searchMany, searchSome;
  std::string grepCount;
  for (int run = 0; run < options.runs; ++run) {
    nightMany.Add(RunNight(options.program, full.many));
    if (againstBaseline) baselineRuns.Add(RunNight(options.baseline, full.many));
    nightSome.Add(RunNight(options.program, full.some));
    nightQuiet.Add(RunNight(options.program, quiet.many));
    nightQuietSome.Add(RunNight(options.program, quiet.some));
    const ChildRun g =
        RunChild(options.dir, {"grep", "-c", "-F", "-f", names.string(), news.string()});
    grepRuns.Add(g);
    grepCount = g.output;
    searchMany.push_back(SearchSeconds(kind.everyone, news));
    searchSome.push_back(SearchSeconds(kind.few, news));
  }
  grepCount.erase(grepCount.find_last_not_of('\n') + 1);
  // The last night is left in place: count what it did. It is watched for
  // its peak memory.
  const ChildRun watched = RunNight(options.program, full.many, true);
  std::printf("\n%s world, %s; %d runs each; medians (cpu = user + system); journal empty:\n",
              kind.name, MegabytesOf(news).c_str(), options.runs);
  Line("night, 150 players", nightMany, Fined(full.many));
  if (againstBaseline) Line("night, 150, baseline build", baselineRuns, options.baseline);
  Line("night, 15 players", nightSome, "");
  Line("night, 150, empty news", nightQuiet, "(all but the search)");
  Line("night, 15, empty news", nightQuietSome, "(all but the search)");
  Line("grep -c -F -f names.txt", grepRuns, "(" + grepCount + " lines)");
  std::printf("  assault search alone, in this process: %.4f s for 150 players, "
              "%.4f s for 15 (wall)\n",
              Median(searchMany), Median(searchSome));

  bool met = true;
  if (usual) {
    met &= ReportRatio("night(150) / grep", nightMany, grepRuns, kGrepTarget);
    Show("  the aim: night(150) / grep, cpu", MedianOfPairs(nightMany.cpu, grepRuns.cpu),
         "aim 0.5, not judged");
  } else if (againstBaseline) {
    met &= ReportRatio("night(150) / baseline night(150)", nightMany, baselineRuns,
                       kBaselineTarget);
    Show("night(150) / grep, cpu", MedianOfPairs(nightMany.cpu, grepRuns.cpu), "shown");
  } else {
    met &= ReportRatio("night(150) / grep (no --baseline)", nightMany, grepRuns, kGrepTarget);
  }
  Show("night(150) / night(15), cpu", MedianOfPairs(nightMany.cpu, nightSome.cpu),
       "judged on the big news: here the mail sets it");
  met &= ReportPeak(MegabytesOf(news).c_str(), watched);
  if (usual) {
    ShowLowestRatio(nightSome, ExtraMailCpuSeconds(options, full, kind.everyone.size() + 1,
                                                   kind.few.size() + 1));
  }
  return met;
}

// One way of running the program, timed, watched and counted in a world
// whose journal holds 10 nights.
struct Mode {
  const char* what;
  std::vector<std::string> args;
  bool nightFirst;  // --undo takes back a night, played untimed first
};

// The journal as the first 10 nights left it: a night adds its block
// behind the others, so every timed run starts from this one copy, not
// from a journal grown by the runs before it.
fs::path TenNightsJournal(const Options& options) { return options.dir / "journal-10-nights"; }

void PrepareForMode(const Options& options, const World& world, const Mode& mode) {
  ResetWorld(world, Journal::kKept);
  fs::copy_file(TenNightsJournal(options), world.dir / "brackwen.journal",
                fs::copy_options::overwrite_existing);
  if (mode.nightFirst) RunProgram(options.program, world, {"--seed=0"});
}

// The usual night with a journal of 10 nights, and -v, --dry-run and
// --undo there: time, peak memory and the calls that wait for the disk.
bool MeasureModes(const Options& options, const Kind& kind) {
  const fs::path news = options.dir / "news-20-usual.txt";
  const World world = MakeWorld(options.dir / "modes", kind.everyone, news);
  ResetWorld(world, Journal::kEmpty);
  for (int night = 0; night < 10; ++night) {
    ResetWorld(world, Journal::kKept);
    RunProgram(options.program, world, {"--seed=0"});
  }
  fs::copy_file(world.dir / "brackwen.journal", TenNightsJournal(options),
                fs::copy_options::overwrite_existing);
  const std::vector<Mode> modes = {
      {"night", {"--seed=0"}, false},
      {"night -v", {"-v", "--seed=0"}, false},
      {"--dry-run", {"--dry-run", "--seed=0"}, false},
      {"--undo", {"--undo"}, true},
  };
  std::vector<Series> series(modes.size());
  Series grepRuns;
  const fs::path names = options.dir / "names-usual.txt";
  for (int run = 0; run < options.runs; ++run) {
    for (std::size_t m = 0; m < modes.size(); ++m) {
      PrepareForMode(options, world, modes[m]);
      series[m].Add(RunProgram(options.program, world, modes[m].args));
      // grep right beside the night it is set against.
      if (m == 0) {
        grepRuns.Add(
            RunChild(options.dir, {"grep", "-c", "-F", "-f", names.string(), news.string()}));
      }
    }
  }
  std::printf("\nusual world, %s, journal steady at 10 nights; %d runs each; medians:\n",
              MegabytesOf(news).c_str(), options.runs);
  bool met = true;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    PrepareForMode(options, world, modes[m]);
    const ChildRun watched = RunProgram(options.program, world, modes[m].args, true);
    PrepareForMode(options, world, modes[m]);
    const long syncs = CountSyncCalls(options.program, world, modes[m].args);
    const std::string syncText =
        syncs < 0 ? "fsyncs not counted (no strace)"
                  : std::to_string(syncs) + " fsync/fdatasync calls (strace -f -c)";
    Line(modes[m].what, series[m], syncText);
    const std::string label = std::string(modes[m].what) + ", journal of 10 nights";
    met &= ReportPeak(label.c_str(), watched);
  }
  Line("grep -c -F -f names.txt", grepRuns, "");
  met &= ReportRatio("night(150) / grep, journal of 10", series[0], grepRuns, kGrepTarget);
  return met;
}

// 150 players against 15 over the big news, where the search outweighs
// the fixed file work of everybody's mail, and the peak memory there.
bool MeasureBigNews(const Options& options, const Kind& kind, std::mt19937& random) {
  const fs::path news = options.dir / "news-big.txt";
  WriteNews(news, kind.everyone, options.bigLogMegabytes << 20, random);
  const Pair big = MakePair(options.dir, "-big", kind.everyone, kind.few, news);
  Series nightMany, nightSome;
  std::vector<double> searchMany, searchSome;
  for (int run = 0; run < options.runs; ++run) {
    nightMany.Add(RunNight(options.program, big.many));
    nightSome.Add(RunNight(options.program, big.some));
    searchMany.push_back(SearchSeconds(kind.everyone, news));
    searchSome.push_back(SearchSeconds(kind.few, news));
  }
  const ChildRun watched = RunNight(options.program, big.many, true);
  std::printf("\n%s world, %s; %d runs each; medians:\n", kind.name, MegabytesOf(news).c_str(),
              options.runs);
  Line("night, 150 players", nightMany, Fined(big.many));
  Line("night, 15 players", nightSome, "");
  std::printf("  assault search alone, in this process: %.3f s for 150 players, "
              "%.3f s for 15 (wall)\n",
              Median(searchMany), Median(searchSome));
  Show("search alone, 150 / 15 players, wall", MedianOfPairs(searchMany, searchSome),
       "shown: what the search adds per name");
  bool met = ReportRatio("night(150) / night(15), " + MegabytesOf(news), nightMany, nightSome,
                         kRatioTarget);
  ShowLowestRatio(nightSome, ExtraMailCpuSeconds(options, big, kind.everyone.size() + 1,
                                                 kind.few.size() + 1));
  met &= ReportPeak(MegabytesOf(news).c_str(), watched);
  return met;
}

// A raid night of 150 players over small news, and the time before its
// first news line, against the build from before the safety work, turn
// about. The news has a generator of its own, so that the other worlds
// stay as they were.
bool MeasureAgainstBeforeSafety(const Options& options, const Kind& kind) {
  if (options.beforeSafety.empty()) {
    std::printf("\nagainst the build before the safety work: not measured "
                "(no --before-safety)\n");
    return false;
  }
  std::mt19937 random(2017);
  const fs::path news = options.dir / "news-small.txt";
  WriteNews(news, kind.everyone, kSmallNewsBytes, random);
  const World world = MakeWorld(options.dir / "night-150-small", kind.everyone, news);
  const fs::path lognow = world.dir / "game" / "lognow.txt";
  Series nightNew, nightOld;
  std::vector<double> firstNew, firstOld;
  for (int run = 0; run < options.runs; ++run) {
    nightNew.Add(RunNight(options.program, world));
    nightOld.Add(RunNight(options.beforeSafety, world));
    firstNew.push_back(RunNightWatching(options.program, world, lognow).firstByteSeconds);
    firstOld.push_back(RunNightWatching(options.beforeSafety, world, lognow).firstByteSeconds);
  }
  std::printf("\nusual world, %zu KB news, a raid night of 150 players, journal empty, "
              "against %s; %d runs each, turn about; medians:\n",
              static_cast<std::size_t>(fs::file_size(news) >> 10), options.beforeSafety.c_str(),
              options.runs);
  Line("night, 150 players", nightNew, Fined(world));
  Line("night, 150, before the safety work", nightOld, "");
  std::printf("  time before the first news line: %.2f ms, before the safety work %.2f ms "
              "(wall)\n",
              Median(firstNew) * 1e3, Median(firstOld) * 1e3);
  bool met = ReportRatio("small-news night / before the safety work", nightNew, nightOld,
                         kSafetyTarget);
  const bool measured = Median(firstNew) > 0 && Median(firstOld) > 0;
  met &= Report("first news line / before the safety work, wall",
                measured ? MedianOfPairs(firstNew, firstOld) : 1e9, kSafetyTarget, "", false);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  fs::create_directories(options.dir);
  std::mt19937 random(1990);
  const Kind usual = MakeKind("usual", MakeDistinctPlayers(149, random));
  const Kind nested = MakeKind("nested", MakePlayers(149, random));

  std::printf("brackwen bench in %s (program %s)\n", options.dir.c_str(),
              options.program.c_str());
  bool met = MeasureAgainstGrep(options, usual, true, random);
  met &= MeasureModes(options, usual);
  met &= MeasureAgainstGrep(options, nested, false, random);
  if (options.bigLogMegabytes > 0) {
    met &= MeasureBigNews(options, usual, random);
  } else {
    std::printf("\nnight(150) / night(15): not measured (--big-log-mb=0)\n");
    met = false;
  }
  met &= MeasureAgainstBeforeSafety(options, usual);
  std::printf("\n%s\n", met ? "every target met" : "a target MISSED or not measured");
  if (!options.keep) fs::remove_all(options.dir);
  return met ? 0 : 1;
}
