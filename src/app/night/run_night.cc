#include "app/night/run_night.h"

#include <utility>

#include "app/guard/daily_guard.h"
#include "app/common/explanations.h"
#include "app/guard/night_identity.h"
#include "app/guard/night_lock.h"
#include "base/random.h"
#include "app/common/console_text.h"
#include "app/common/screen.h"
#include "app/night/night_journal.h"
#include "app/night/night_plan.h"
#include "settings/settings.h"
#include "messages/game_files.h"
#include "platform/plan_file_system.h"
#include "platform/signal_cleanup.h"
#include "police/assault_check.h"
#include "police/limit_clauses.h"
#include "roster/roster.h"
#include "roster/write_back.h"
#include "town/inn.h"
#include "town/roswen.h"
#include "town/roswen_files.h"
#include "town/shop.h"

namespace brackwen {
namespace {

constexpr Site kVisitLineSite{segment::kApp, 0x0100};
constexpr Site kJournalPlanSite{segment::kApp, 0x0108};
constexpr Site kPlanFlushSite{segment::kApp, 0x0109};
constexpr Site kConflictFlushSite{segment::kApp, 0x010A};
// A leftover's removal reports at this base + 6.
constexpr Site kLeftoverSite{segment::kApp, 0x0110};
constexpr int kVisitDraws = 10;
constexpr std::uint8_t kStatusEndsRun = 5;
constexpr std::uint8_t kLodgingAtInn = 5;

constexpr std::string_view kVisitLine = "`0  The Police `2visited the town today.";

constexpr std::string_view kNothingWritten =
    "the night stopped before it wrote, so every game file is as it was";

// A night's error before its first game write says that nothing was
// written; one after it must not, for part of the night stands.
RuntimeError SayingNothingWritten(const RuntimeError& error) {
  const std::string detail = error.detail();
  return RuntimeError(error.code(), error.site(),
                      detail.empty() ? std::string(kNothingWritten)
                                     : detail + "; " + std::string(kNothingWritten));
}

RunEnd EndRefused(const LockRefusal& refusal) {
  return refusal.stuck
             ? EndOf(RunEndKind::kStuckNight, refusal.detail)
             : EndOf(RunEndKind::kBusy, refusal.detail);
}

RunEnd EndRefused(const RootRefusal& refusal) {
  return EndOf(RunEndKind::kRefusedAsRoot, refusal.detail);
}

const std::string& ScanLogPath(const GamePaths& paths, const std::string& firstArgument) {
  return firstArgument == "MAINT" ? paths.news() : paths.oldNews();
}

// Ten draws, of which only the tenth counts.
bool DrawVisit(Random& random, std::uint8_t visitOdds) {
  std::uint8_t visitValue = 0;
  for (int draw = 1; draw <= kVisitDraws; ++draw) {
    visitValue = static_cast<std::uint8_t>(random.DrawBelow(visitOdds) + 1);
  }
  return visitValue == 1;
}

class Night {
 public:
  Night(Platform& platform, const NightOptions& options)
      : platform_(platform),
        options_(options),
        screen_(platform.console),
        locks_(platform) {}

  // The events survive a run-time error, so the end can show the steps
  // finished before it.
  NightEvents TakeEvents() { return std::move(events_); }
  // Stopped between the settings, which name the game's files, and the
  // start of the night's writes to them.
  bool StoppedBeforeWriting() const { return metTheGame_ && !beganWriting_; }
  std::vector<std::string> TakeNotes() { return std::move(notes_); }

  RunEnd Play() {
    if (const auto busy = locks_.TakeProgramLock()) return EndRefused(*busy);
    if (const auto busy = TakeGameLockBeforeTheGuard()) return EndRefused(*busy);
    today_ = platform_.clock.Today();
    const GuardVerdict verdict =
        CheckDailyGuard(platform_.files, today_, &notes_);
    events_.guardVerdict = verdict;
    if (verdict == GuardVerdict::kRefused && options_.enforceDailyGuard) {
      if (std::optional<RunEnd> end = ForceOrRefuse()) return *end;
    }
    LoadAndWarn();
    metTheGame_ = true;
    const GamePaths paths(settings_.gameDir);
    if (options_.playerFileKnown) options_.playerFileKnown(paths.playerFile());
    const std::string gameDirectory = paths.Directory();
    // No directory, no player file: nothing to guard or lock.
    if (platform_.files.Stat(gameDirectory.empty() ? "." : gameDirectory) !=
        EntryKind::kDirectory) {
      return EndOf(RunEndKind::kNoPlayerFile, NoPlayerFileText(platform_.files, paths));
    }
    if (const auto refused = CheckRootOverGameDirectory(platform_, gameDirectory)) {
      return EndRefused(*refused);
    }
    if (const auto busy = locks_.TakeGameLock(gameDirectory)) return EndRefused(*busy);
    GameFiles game(platform_.files, paths);
    game.SetNotes(&notes_);
    const std::string& scanLog = ScanLogPath(paths, options_.firstArgument);
    if (!FileExists(platform_.files, paths.playerFile())) {
      return EndOf(RunEndKind::kNoPlayerFile, NoPlayerFileText(platform_.files, paths));
    }
    if (std::optional<RunEnd> end = LoadTheRoster(paths)) return *end;
    events_.holdingIndex = roster_.holdingIndex();
    // New game files take the player file's group and permission bits.
    game.SetNewFileLike({roster_.playerFile.group, roster_.playerFile.mode & 0777});
    RemoveLeftoverTemporaries(game);
    const std::uint32_t seed =
        options_.seed ? *options_.seed : platform_.clock.SeedEntropy();
    events_.seed = seed;
    Random random(seed);
    const bool visit = DrawVisit(random, settings_.visitOdds);
    events_.visit = visit;
    if (!visit) return EndOf(RunEndKind::kNoVisit);
    return PlayVisit(game, random, scanLog);
  }

 private:
  std::optional<RunEnd> LoadTheRoster(const GamePaths& paths) {
    switch (LoadRoster(platform_.files, paths, HoldingFromSettings(), &roster_)) {
      case LoadOutcome::kPlayerOnline:
        return EndOf(RunEndKind::kPlayerOnline,
                     PlayerOnlineText(platform_.files, paths, roster_.count(),
                                      roster_.entry(roster_.count()).name()));
      case LoadOutcome::kTooManyPlayers:
        return EndOf(RunEndKind::kTooManyPlayers,
                     LogText(platform_.files.FullPath(paths.playerFile())) +
                         " holds more records than the " + std::to_string(kRosterCapacity) +
                         " a night takes, its holding record included");
      case LoadOutcome::kLoaded:
        break;
    }
    return std::nullopt;
  }

  // A visit night: worked out whole, then written.
  RunEnd PlayVisit(GameFiles& game, Random& random, const std::string& scanLog) {
    // Whatever would keep the night from its end stops it before the first
    // news line: the write-back's room and rights, and marry.dat.
    RosterWriteBack writeBack(platform_.files, game.paths(), &notes_);
    writeBack.Prepare(roster_);
    CheckJailTermFile(game);
    // The night is worked out whole before it writes: whatever it meets on
    // the way (a bad number file, a missing news file, a device at a mail
    // path) stops it with every game file as it was.
    PlanFileSystem plan(platform_.files);
    WorkOut(plan, game, random, scanLog);
    // From here until the write-back, a night that stops has written part
    // of itself: --force must not play it again. A stopping signal waits
    // from here until the night's end is recorded.
    signal_cleanup::HoldStops();
    const std::vector<PlannedFile> planned = plan.Planned();
    if (options_.journalPlan) Check(options_.journalPlan(planned), kJournalPlanSite);
    RecordNightProgress(platform_.files, today_, NightProgress::kWriting);
    if (options_.takePlan) return TakePlan(planned, writeBack);
    // Every temporary is written before the one flush that comes before
    // the first game write: the plan, the stamp's mark, the player file's
    // room and every replacement's bytes (the stamp's last mark too) are
    // durable before anything of the game's is written, and a rename
    // later never shows a name whose bytes a cut lost.
    std::vector<ReadyReplacement> ready = PrepareReplacements(planned, game);
    PreparedReplacement finished =
        PrepareNightProgress(platform_.files, today_, NightProgress::kFinished);
    const std::string gameDirectory = game.paths().Directory();
    CheckAt(platform_.files.SyncFileSystems({".", gameDirectory.empty() ? "." : gameDirectory}),
            kPlanFlushSite, "cannot flush the journal and", kStampFileName);
    beganWriting_ = true;
    ApplyPlan(planned, game, ready);
    // The last replacement waits for the flush that makes the others
    // durable, then goes with the player file.
    writeBack.SetLastStep([&] { LastReplacement(game, ready); });
    RunEnd end = WriteBack(writeBack);
    // The flush after the rename makes the player file durable before the
    // stamp can say finished; the journal's end then flushes the stamp.
    if (end.kind == RunEndKind::kWrittenBack) finished.Commit(Durability::kByLaterFlush);
    // A player file left as the game wrote it leaves the night's news and
    // mail standing, and Roswen's pair whole: its first file durable, then
    // the second.
    if (end.kind == RunEndKind::kWriteBackConflict && !ready.empty() &&
        ready.back().replacement.pending()) {
      CheckAt(platform_.files.SyncFileSystems({".", gameDirectory.empty() ? "." : gameDirectory}),
              kConflictFlushSite, "cannot flush the night's writes beside", kStampFileName);
      LastReplacement(game, ready);
    }
    return end;
  }

  // A preview: the plan taken instead of made, and the stamp and the
  // write-back played on what the preview writes to.
  RunEnd TakePlan(const std::vector<PlannedFile>& planned, RosterWriteBack& writeBack) {
    beganWriting_ = true;
    options_.takePlan(planned);
    RunEnd end = WriteBack(writeBack);
    if (end.kind == RunEndKind::kWrittenBack) {
      RecordNightProgress(platform_.files, today_, NightProgress::kFinished);
    }
    return end;
  }

  RunEnd WriteBack(RosterWriteBack& writeBack) {
    const WriteBackResult written = writeBack.Finish(roster_);
    if (written.how == WriteBackHow::kConflict) {
      RunEnd end = EndOf(RunEndKind::kWriteBackConflict);
      end.conflict = written.conflict;
      return end;
    }
    return EndOf(RunEndKind::kWrittenBack);
  }

  // Today's run has been made. Without --force that ends the run; with it
  // the night goes on under a new stamp, unless today's night stopped
  // after writing the game's files. (That no other night runs beside this
  // one is the lock's work, taken before the guard.)
  std::optional<RunEnd> ForceOrRefuse() {
    FileSystem& files = platform_.files;
    const NightProgress progress = ReadNightProgress(files);
    if (!options_.force) {
      return EndOf(RunEndKind::kAlreadyRun, AlreadyRunText(files, progress));
    }
    // A night taken back whole may be played again, and so may one that
    // was stopped before its first write to the game's files.
    std::string said = AlreadyRunText(files, progress);
    if (progress == NightProgress::kWriting && !DayWasUndone(files, today_)) {
      if (!DayWroteNothing(files, DateText(today_), kNightFileNames)) {
        const SettingsReport& report = SettingsRead();
        return EndOf(RunEndKind::kForceRefused,
                     ForceRefusedText(files, GamePaths(report.error ? "" : report.settings.gameDir)));
      }
      said = "today's night stopped before its first write to the game's files, as " +
             LogText(files.FullPath(kJournalFileName)) + " shows; --force plays it again";
    }
    platform_.console.WriteError("brackwen: " + said + "\n");
    RecordNightProgress(files, today_, NightProgress::kStarted);
    return std::nullopt;
  }

  // A busy game directory must cost no day, so its lock comes before the
  // stamp. Only the directory's name is taken here: whatever else keeps
  // the night from it (settings that fail, no directory, a root refusal)
  // is met, and reported, after the stamp as before.
  std::optional<LockRefusal> TakeGameLockBeforeTheGuard() {
    std::string gameDirectory;
    try {
      const SettingsReport& report = SettingsRead();
      if (report.error) {
        // Read again after the stamp, where a failure is reported.
        settingsRead_.reset();
        return std::nullopt;
      }
      gameDirectory = GameDirectoryOf(report.settings.gameDir);
      if (platform_.files.Stat(gameDirectory.empty() ? "." : gameDirectory) !=
              EntryKind::kDirectory ||
          CheckRootOverGameDirectory(platform_, gameDirectory)) {
        return std::nullopt;
      }
    } catch (const RuntimeError&) {
      return std::nullopt;
    }
    return locks_.TakeGameLock(gameDirectory);
  }

  // The night repeats the check's warnings about values that wrap, so a
  // cron log shows them.
  void LoadAndWarn() {
    const SettingsReport& report = SettingsRead();
    if (report.error) {
      if (report.error->code() == dos_error::kFileNotFound &&
          platform_.files.Stat(kSettingsFileName) == EntryKind::kMissing) {
        throw RuntimeError(report.error->code(), report.error->site(),
                           NoSettingsText(platform_.files));
      }
      throw *report.error;
    }
    for (const std::string& warning : WrapWarnings(report)) {
      platform_.console.WriteError("brackwen: warning: " + warning + "\n");
    }
    settings_ = report.settings;
  }

  // Read once, at the first step that needs it, unless the command has.
  const SettingsReport& SettingsRead() {
    if (!options_.settings && !settingsRead_) {
      settingsRead_ = LoadSettingsWithReport(platform_.files);
    }
    return options_.settings ? *options_.settings : *settingsRead_;
  }

  HoldingDefaults HoldingFromSettings() const {
    return {settings_.experienceLimit, settings_.defenseLimit,
            settings_.strengthLimit};
  }

  // What a killed night left beside the files a night replaces; only that.
  void RemoveLeftoverTemporaries(GameFiles& game) {
    for (const std::string& path :
         {std::string(kJailTermFileName), game.paths().marriage(),
          game.paths().playerFile()}) {
      RemoveLeftoverTemporary(platform_.files, path, kLeftoverSite);
    }
  }

  // Plays the night's town events and pass on `plan`.
  void WorkOut(PlanFileSystem& plan, const GameFiles& game, Random& random,
               const std::string& scanLog) {
    GameFiles planned(plan, game.paths());
    planned.SetNotes(&notes_);
    planned.SetNewFileLike(game.newFileLike());
    planned.AppendNewsEntry(kVisitLine, kVisitLineSite);
    const bool innRaided = RunTownEvents(planned, random);
    PassOverRoster(planned, scanLog, innRaided);
  }

  bool RunTownEvents(GameFiles& game, Random& random) {
    ServeJailTerm(game);
    ArrestRoswen(game, settings_, random, roster_.holdingIndex());
    screen_.ShowBanner();
    const bool innRaided = RaidInn(game, settings_.innRaidOdds, random);
    events_.innRaided = innRaided;
    RecordShopRaid(RaidShop(game, settings_, random, innRaided, roster_));
    return innRaided;
  }

  void RecordShopRaid(const ShopRaid& raid) {
    events_.shop = NightEvents::Shop{raid.shopKind, raid.raided};
    for (std::size_t k = 0; k < raid.compensation.size(); ++k) {
      events_.entries.push_back(
          {EntryEvent::Kind::kCompensation, k + 1, "", raid.compensation[k]});
    }
  }

  void RecordFine(std::size_t index, const std::string& reason,
                  std::int32_t amount) {
    events_.entries.push_back({EntryEvent::Kind::kFine, index, reason, amount});
  }

  // A holding record created tonight stays out of the pass.
  std::size_t PassEnd() const {
    return roster_.holdingAppended() ? roster_.count() - 1 : roster_.count();
  }

  void PassOverRoster(GameFiles& game, const std::string& scanLog,
                      bool innRaided) {
    AssaultCheck assault(game, settings_, scanLog);
    const std::size_t passEnd = PassEnd();
    for (std::size_t index = 1; index <= passEnd; ++index) {
      PlayerRecord& entry = roster_.entry(index);
      const std::string playerNumber = PlayerNumber(index);
      screen_.ShowProgress(entry.name());
      if (entry.statusByte() == kStatusEndsRun) return;
      // A guest asleep at the inn is warned and left alone tonight; the
      // players behind him still meet the police.
      if (!innRaided && entry.lodging() == kLodgingAtInn) {
        SendInnWarning(game, playerNumber);
        events_.entries.push_back({EntryEvent::Kind::kInnWarning, index, "", 0});
        continue;
      }
      for (const Fine& fine :
           ApplyLimitClauses(game, settings_, entry, playerNumber)) {
        RecordFine(index, fine.reason, fine.amount);
      }
      if (const auto fine = assault.Check(entry, playerNumber)) {
        RecordFine(index, "Assault", *fine);
      }
    }
  }

  Platform& platform_;
  const NightOptions& options_;
  CalendarDate today_;
  Screen screen_;
  NightLock locks_;
  NightEvents events_;
  std::vector<std::string> notes_;
  std::optional<SettingsReport> settingsRead_;
  Settings settings_;
  Roster roster_;
  bool metTheGame_ = false;
  // From the apply's start on (a preview's from its plan): a failure then
  // may leave part of the night standing.
  bool beganWriting_ = false;
};

}  // namespace

RunEnd RunNight(Platform& platform, const NightOptions& options) {
  Night night(platform, options);
  RunEnd end;
  try {
    end = night.Play();
  } catch (const RuntimeError& error) {
    end = RuntimeErrorEnd(night.StoppedBeforeWriting() ? SayingNothingWritten(error) : error);
  }
  end.events = night.TakeEvents();
  end.notes = night.TakeNotes();
  return end;
}

}  // namespace brackwen
